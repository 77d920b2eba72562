#include "textfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "emulated_smc_fixture.h"

namespace orvex::monitor {
namespace {

namespace fs = std::filesystem;
using test::readFile;

class ReplaceFile : public ::testing::Test {
protected:
    ReplaceFile() {
        std::string pattern = (fs::temp_directory_path() / "smc-textfile-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    ~ReplaceFile() override { fs::remove_all(dir_); }
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
    fs::path dir_;
};

TEST_F(ReplaceFile, RenamesANewFileOverTheOldOne) {
    fs::path file = dir_ / "smc.prom", reader = dir_ / "held-by-reader";
    test::writeFile(file, "old\n");
    fs::create_hard_link(file, reader);  // a reader holding the old file

    ASSERT_EQ(replaceFile(file.string(), "new\n"), "");
    EXPECT_EQ(readFile(file), "new\n");
    EXPECT_EQ(readFile(reader), "old\n");  // the old file was not written into
    EXPECT_EQ(entries(), 2u);              // and no temporary is left behind

    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // node_exporter may run as another user
}

TEST_F(ReplaceFile, FailureIsReportedAndLeavesNothing) {
    fs::path missing = dir_ / "no-such-folder" / "smc.prom";
    std::string error = replaceFile(missing.string(), "x\n");
    EXPECT_NE(error.find("cannot create " + missing.string() + ".tmp-"), std::string::npos) << error;

    fs::create_directory(dir_ / "taken");  // a folder where the file should go
    error = replaceFile((dir_ / "taken").string(), "x\n");
    EXPECT_NE(error.find("cannot rename to"), std::string::npos) << error;
    EXPECT_EQ(entries(), 1u);
}

}  // namespace
}  // namespace orvex::monitor
