#include "regular_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "as_user.h"
#include "scratch_folder.h"
#include "special_files.h"
#include "stand_in_fixture.h"

namespace orvex::files {
namespace {

namespace fs = std::filesystem;
using ReadRegularFile = test::ScratchFolder;

TEST_F(ReadRegularFile, ReadsEveryByteThroughALink) {
    const std::string bytes("line\n\0\xff end", 11);
    test::writeFile(dir_ / "file", bytes);
    fs::create_symlink("file", dir_ / "link");
    FileContents contents = readRegularFile((dir_ / "link").string(), 64);
    EXPECT_EQ(contents.error, "");
    EXPECT_EQ(contents.bytes, bytes);
}

// A FIFO without a writer would block a plain open for ever and /dev/zero
// feeds a reader without end: each is refused from fstat, at once (the child
// runs within a bound, so a hang fails the test instead of stopping it).
TEST_F(ReadRegularFile, RefusesAnythingElseAtOnce) {
    struct Case {
        std::string path;
        std::string error;
    };
    std::vector<Case> cases = {{"/dev/zero", "not a regular file (a character device)"}};
    for (const test::SpecialFile &special : test::specialFiles()) {
        std::string path = (dir_ / special.kind).string();
        ASSERT_TRUE(test::makeSpecialFile(special, path)) << special.kind << ": " << std::strerror(errno);
        cases.push_back({path, std::string("not a regular file (") + special.kind + ")"});
    }
    cases.push_back({(dir_ / "missing").string(), "No such file or directory"});
    for (const Case &c : cases) {
        std::string outcome = test::fromChild(
            [&] {
                FileContents contents = readRegularFile(c.path, 1 << 20);
                return std::to_string(contents.bytes.size()) + ":" + contents.error;
            },
            std::chrono::seconds(5));
        EXPECT_EQ(outcome, "0:" + c.error) << c.path;
    }
}

TEST_F(ReadRegularFile, SizeLimitHoldsToTheByte) {
    struct Case {
        size_t size, limit;
        std::string error;
    };
    const Case cases[] = {
        {100, 100, ""},
        {101, 100, "larger than 100 bytes"},
        {0, 0, ""},
        {1, 0, "larger than 0 bytes"},
        {(size_t{16} << 20) + 1, size_t{16} << 20, "larger than 16 MiB"},  // sparse: refused unread
    };
    for (const Case &c : cases) {
        fs::path file = dir_ / "file";
        test::writeFile(file, c.size <= 4096 ? std::string(c.size, 'x') : "");
        fs::resize_file(file, c.size);
        FileContents contents = readRegularFile(file.string(), c.limit);
        EXPECT_EQ(contents.error, c.error) << c.size << " bytes, limit " << c.limit;
        EXPECT_EQ(contents.bytes.size(), c.error.empty() ? c.size : 0) << c.size << " bytes, limit " << c.limit;
    }
}

// Kernel files report a size of 0 and give more: the limit still holds,
// counted in what is read.
TEST_F(ReadRegularFile, FileLongerThanItsSizeIsReadToTheLimitOnly) {
    FileContents whole = readRegularFile("/proc/self/status", 1 << 20);
    ASSERT_EQ(whole.error, "");
    EXPECT_NE(whole.bytes.find("Name:"), std::string::npos);
    FileContents cut = readRegularFile("/proc/self/status", 16);
    EXPECT_EQ(cut.error, "larger than 16 bytes");
    EXPECT_EQ(cut.bytes, "");
}

}  // namespace
}  // namespace orvex::files
