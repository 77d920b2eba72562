#include "textfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "scratch_folder.h"
#include "stand_in_fixture.h"

namespace orvex::files {
namespace {

namespace fs = std::filesystem;
using test::readFile;

class Textfile : public test::ScratchFolder {
protected:
    size_t entries() const { return namesIn().size(); }
};

TEST_F(Textfile, RenamesANewFileOverTheOldOne) {
    fs::path file = dir_ / "smc.prom", reader = dir_ / "held-by-reader";
    test::writeFile(file, "old\n");
    fs::create_hard_link(file, reader);  // a reader holding the old file

    ASSERT_EQ(replaceTextfile(file.string(), "new\n"), "");
    EXPECT_EQ(readFile(file), "new\n");
    EXPECT_EQ(readFile(reader), "old\n");  // the old file was not written into
    EXPECT_EQ(entries(), 2u);              // and no temporary is left behind

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // node_exporter may run as another user
}

TEST_F(Textfile, FailureIsReportedAndLeavesNothing) {
    fs::path missing = dir_ / "no-such-folder" / "smc.prom";
    std::string error = replaceTextfile(missing.string(), "x\n");
    EXPECT_NE(error.find("cannot create " + missing.string() + ".tmp-"), std::string::npos) << error;

    fs::create_directory(dir_ / "taken");  // a folder where the file should go
    error = replaceTextfile((dir_ / "taken").string(), "x\n");
    EXPECT_EQ(error, (dir_ / "taken").string() + " is not a regular file (a folder)");
    EXPECT_TRUE(fs::is_empty(dir_ / "taken"));
    EXPECT_EQ(entries(), 1u);
}

// As root, --prometheus /dev/null once replaced the device with a regular
// file. A twin of /dev/null stands in for it here.
TEST_F(Textfile, DeviceIsRefusedAndStaysADevice) {
    ASSERT_EQ(geteuid(), 0u) << "making a device needs root, as CI runs";
    fs::path null = dir_ / "null";
    ASSERT_EQ(mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const std::string refusal = null.string() + " is not a regular file (a character device)";
    EXPECT_EQ(checkTextfile(null.string()), refusal);
    EXPECT_EQ(replaceTextfile(null.string(), "x\n"), refusal);
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(null)));
    EXPECT_EQ(entries(), 1u);
}

// A link given as the textfile stays a link, and the file it names is updated.
TEST_F(Textfile, LinkStaysALinkToTheUpdatedFile) {
    fs::create_directory(dir_ / "collector");
    test::writeFile(dir_ / "collector" / "smc.prom", "old\n");
    fs::create_symlink("collector/smc.prom", dir_ / "smc.prom");
    EXPECT_EQ(checkTextfile((dir_ / "smc.prom").string()), "");
    ASSERT_EQ(replaceTextfile((dir_ / "smc.prom").string(), "new\n"), "");
    EXPECT_TRUE(fs::is_symlink(dir_ / "smc.prom"));
    EXPECT_EQ(readFile(dir_ / "collector" / "smc.prom"), "new\n");
    EXPECT_EQ(entries(), 2u);
}

// node_exporter may run as another user: a new file is readable by all,
// whatever the monitor's umask.
TEST_F(Textfile, NewFileIsReadableByAll) {
    mode_t before = umask(077);
    std::string error = replaceTextfile((dir_ / "smc.prom").string(), "x\n");
    umask(before);
    ASSERT_EQ(error, "");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "smc.prom").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Removing leaves no series for the collector: the file a link names goes,
// the link stays; missing is no error, and a folder is refused untouched.
TEST_F(Textfile, RemovalTakesTheFileALinkNamesAndRefusesAFolder) {
    fs::create_directory(dir_ / "collector");
    test::writeFile(dir_ / "collector" / "smc.prom", "old\n");
    fs::create_symlink("collector/smc.prom", dir_ / "smc.prom");
    EXPECT_EQ(removeTextfile((dir_ / "smc.prom").string()), "");
    EXPECT_FALSE(fs::exists(dir_ / "collector" / "smc.prom"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "smc.prom"));
    EXPECT_EQ(removeTextfile((dir_ / "smc.prom").string()), "");
    EXPECT_EQ(removeTextfile((dir_ / "missing.prom").string()), "");

    fs::create_directory(dir_ / "taken");
    EXPECT_EQ(removeTextfile((dir_ / "taken").string()),
              (dir_ / "taken").string() + " is not a regular file (a folder)");
    EXPECT_TRUE(fs::is_directory(dir_ / "taken"));
}

}  // namespace
}  // namespace orvex::files
