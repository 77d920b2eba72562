#include "atomic_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "as_user.h"
#include "scratch_folder.h"
#include "special_files.h"
#include "stand_in_fixture.h"

namespace orvex::files {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;
using ReplaceFile = test::ScratchFolder;

struct stat statOf(const fs::path &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Each is refused before anything is written, reached directly or through a
// link, and stays what it was; no temporary file is left beside it.
TEST_F(ReplaceFile, RefusesWhatIsNotARegularFile) {
    for (const test::SpecialFile &special : test::specialFiles()) {
        fs::path target = dir_ / "target", link = dir_ / "link";
        ASSERT_TRUE(test::makeSpecialFile(special, target)) << special.kind << ": " << std::strerror(errno);
        fs::create_symlink("target", link);
        for (const fs::path &path : {target, link}) {
            const std::string refusal = path.string() + " is not a regular file (" + special.kind + ")";
            EXPECT_EQ(checkReplaceable(path), refusal);
            EXPECT_EQ(replaceFile(path, "text\n"), refusal);
        }
        EXPECT_EQ(test::typeAt(target), special.type) << special.kind;
        EXPECT_EQ(test::typeAt(link), S_IFLNK) << special.kind;
        EXPECT_EQ(namesIn(), (std::vector<std::string>{"link", "target"})) << special.kind;
        fs::remove_all(target);
        fs::remove(link);
    }
}

// The file a chain of links leads to is replaced, in its own folder; the
// links stay links to the same place.
TEST_F(ReplaceFile, FollowsLinksToTheFileAndKeepsThem) {
    fs::create_directories(dir_ / "links");
    fs::create_directories(dir_ / "data");
    writeFile(dir_ / "data" / "smc.prom", "old\n");
    fs::create_symlink("../data/smc.prom", dir_ / "links" / "first");
    fs::create_symlink(dir_ / "links" / "first", dir_ / "links" / "second");

    EXPECT_EQ(checkReplaceable(dir_ / "links" / "second"), "");
    ASSERT_EQ(replaceFile(dir_ / "links" / "second", "new\n"), "");
    EXPECT_EQ(readFile(dir_ / "data" / "smc.prom"), "new\n");
    EXPECT_EQ(fs::read_symlink(dir_ / "links" / "first"), "../data/smc.prom");
    EXPECT_EQ(fs::read_symlink(dir_ / "links" / "second"), dir_ / "links" / "first");
    EXPECT_EQ(namesIn(dir_ / "links"), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(namesIn(dir_ / "data"), std::vector<std::string>{"smc.prom"});

    // A dangling link is followed too: the file it names is created.
    fs::create_symlink("data/later.prom", dir_ / "later");
    ASSERT_EQ(replaceFile(dir_ / "later", "first\n"), "");
    EXPECT_EQ(readFile(dir_ / "data" / "later.prom"), "first\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / "later"));

    fs::create_symlink("loop", dir_ / "loop");
    EXPECT_EQ(replaceFile(dir_ / "loop", "x"), "cannot use " + (dir_ / "loop").string() + ": " + std::strerror(ELOOP));
}

// As root (as CI runs): a user's file stays the user's, mode included; a new
// file gets the mode asked for whatever the umask.
TEST_F(ReplaceFile, KeepsModeOwnerAndGroup) {
    ASSERT_EQ(geteuid(), 0u) << "this test changes owners and must run as root";
    fs::path file = dir_ / "profile.txt";
    writeFile(file, "old\n");
    ASSERT_EQ(chown(file.c_str(), test::kNobody, test::kNobody), 0);
    ASSERT_EQ(chmod(file.c_str(), 02640), 0);

    ASSERT_EQ(replaceFile(file, "new\n"), "");
    struct stat st = statOf(file);
    EXPECT_EQ(st.st_uid, test::kNobody);
    EXPECT_EQ(st.st_gid, test::kNobody);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
    EXPECT_EQ(readFile(file), "new\n");

    mode_t umaskBefore = umask(077);
    std::string error = replaceFile(dir_ / "new.prom", "x\n", {.newFileMode = 0644});
    umask(umaskBefore);
    ASSERT_EQ(error, "");
    EXPECT_EQ(statOf(dir_ / "new.prom").st_mode & 07777, 0644u);
}

// As another user: with requireWritableFile the file's own permission decides
// (and the folder must take the temporary file); without it only the folder's.
TEST_F(ReplaceFile, WritableFileIsTheFilesOwnPermission) {
    ASSERT_EQ(geteuid(), 0u) << "this test switches to another user and must run as root";
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    struct Case {
        const char *name;
        mode_t fileMode;
        uid_t fileOwner, folderOwner;
        bool requireWritableFile;
        const char *error;  // the start of the refusal; empty: replaced
    };
    const Case cases[] = {
        {"read-only file in a writable folder", 0444, test::kNobody, test::kNobody, true, "cannot write "},
        {"the same, asking only the folder", 0444, test::kNobody, test::kNobody, false, ""},
        {"writable file in a folder that is not", 0666, 0, 0, true, "cannot create "},
        {"writable file in a writable folder", 0644, test::kNobody, test::kNobody, true, ""},
    };
    for (const Case &c : cases) {
        fs::path folder = dir_ / "folder", file = folder / "profile.txt";
        fs::create_directory(folder);
        writeFile(file, "old\n");
        ASSERT_EQ(chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chown(file.c_str(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        std::string error = test::asUser(
            test::kNobody, [&] { return replaceFile(file, "new\n", {.requireWritableFile = c.requireWritableFile}); });
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
        EXPECT_EQ(error.empty(), !*c.error) << c.name;
        EXPECT_EQ(readFile(file), *c.error ? "old\n" : "new\n") << c.name;
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"profile.txt"}) << c.name;
        fs::remove_all(folder);
    }
}

// A write that fails part-way (here: the file size limit) leaves the old
// file as it was and no temporary file.
TEST_F(ReplaceFile, FailedWriteLeavesTheOldFileWhole) {
    fs::path file = dir_ / "smc.prom";
    writeFile(file, "old\n");
    std::string error = test::fromChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{10, 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        return replaceFile(file, std::string(100, 'x'));
    });
    EXPECT_EQ(error.rfind("cannot write " + file.string() + ".tmp-", 0), 0u) << error;
    EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
    EXPECT_EQ(readFile(file), "old\n");
    EXPECT_EQ(namesIn(), std::vector<std::string>{"smc.prom"});
}

// SIGTERM sent while a temporary file exists ends the writer only once the
// temporary file is renamed or removed: the folder holds the file, whole.
TEST_F(ReplaceFile, StopSignalLeavesNoTemporaryFile) {
    fs::path file = dir_ / "smc.prom";
    constexpr size_t kSize = 8 << 20;  // long enough to be caught writing
    writeFile(file, std::string(kSize, 'a'));
    std::fflush(nullptr);
    pid_t writer = fork();
    if (writer == 0) {
        for (char fill = 'b';; fill = fill == 'z' ? 'a' : fill + 1) replaceFile(file, std::string(kSize, fill));
    }
    auto temporaryExists = [&] {
        for (const std::string &name : namesIn())
            if (name.find(".tmp-") != std::string::npos) return true;
        return false;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!temporaryExists() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(writer, SIGTERM);
    std::optional<int> status = test::waitForChild(writer);
    ASSERT_TRUE(status) << "the writer did not stop";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_EQ(namesIn(), std::vector<std::string>{"smc.prom"});
    std::string text = readFile(file);
    ASSERT_EQ(text.size(), kSize);
    EXPECT_EQ(text, std::string(kSize, text[0]));
}

}  // namespace
}  // namespace orvex::files
