#include "profile_file.h"
#include "four_char_code.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "as_user.h"
#include "planted_link.h"
#include "requirements.h"
#include "scratch_folder.h"
#include "special_files.h"
#include "stand_in_fixture.h"
#include "unique_fd.h"

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;

constexpr uint32_t kF0Tg = smc::keyCode("F0Tg");
const std::string kBefore = "# fan 0 target\n  F0Tg  [fpe2]  (bytes 1f 40)\n";
const std::string kAfter = "# fan 0 target\n  F0Tg  [fpe2]  (bytes 0f a0)\n";
const uint8_t kNewValue[] = {0x0f, 0xa0};

class ProfileFile : public test::ScratchFolder {
protected:
    ProfileFile() : profile_(dir_ / "machine.txt") { writeFile(profile_, kBefore); }

    static std::string loadError(const std::string &path) {
        Profile profile;
        std::string error;
        return loadProfile(path, profile, error) ? "" : error;
    }
    // A write by a connection that read the file as it is now.
    static kern_return_t store(const fs::path &path) {
        Profile read;
        std::string error;
        loadProfile(path, read, error);  // a file that does not load leaves the table empty
        return storeInProfile(path, kF0Tg, kNewValue, 2, read);
    }

    fs::path profile_;
};

// /dev/zero once ate memory without end and a FIFO hung the reader: both are
// refused at once (in a bounded child, so a hang fails instead of stopping).
TEST_F(ProfileFile, LoadRefusesWhatIsNotARegularFileAtOnce) {
    std::vector<std::pair<std::string, std::string>> cases = {{"/dev/zero", "a character device"}};
    for (const test::SpecialFile &special : test::specialFiles()) {
        std::string path = (dir_ / special.kind).string();
        ASSERT_TRUE(test::makeSpecialFile(special, path)) << special.kind << ": " << std::strerror(errno);
        cases.emplace_back(path, special.kind);
    }
    for (const auto &[path, kind] : cases) {
        std::string error = test::fromChild([&] { return loadError(path); }, 5s);
        EXPECT_EQ(error, path + ": cannot read the profile: not a regular file (" + kind + ")");
    }
}

// A profile over 16 MiB is refused from its size (here a sparse file, never
// read); one of exactly 16 MiB is read, and fails only as a profile.
TEST_F(ProfileFile, LoadRefusesAProfileOverTheLimit) {
    fs::path big = dir_ / "big.txt";
    writeFile(big, "");
    fs::resize_file(big, kProfileSizeLimit + 1);
    EXPECT_EQ(loadError(big), big.string() + ": cannot read the profile: larger than 16 MiB");
    fs::resize_file(big, kProfileSizeLimit);
    std::string error = loadError(big);
    EXPECT_EQ(error.rfind(big.string() + ":1: ", 0), 0u) << error;
}

// The write goes into the file the links lead to, in its own folder; the
// link stays a link and no temporary file is left on either side.
TEST_F(ProfileFile, StoreFollowsLinksAndKeepsThem) {
    fs::create_directory(dir_ / "elsewhere");
    fs::path link = dir_ / "elsewhere" / "laptop.txt";
    fs::create_symlink(profile_, link);
    ASSERT_EQ(store(link), kIOReturnSuccess);
    EXPECT_EQ(readFile(profile_), kAfter);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(namesIn(), (std::vector<std::string>{"elsewhere", "machine.txt"}));
    EXPECT_EQ(namesIn(dir_ / "elsewhere"), std::vector<std::string>{"laptop.txt"});
}

// A link that another user planted in a sticky folder open to all is not
// followed, as root neither; root's own link there is.
TEST_F(ProfileFile, StoreRefusesALinkPlantedByAnotherUser) {
    REQUIRE_ROOT_TO_SWITCH_USER();
    fs::path sticky = dir_ / "scratch";
    ASSERT_EQ(test::makeFolder(sticky, 01777, 0), "");
    ASSERT_EQ(test::plantLink(profile_, sticky / "planted.txt", test::kNobody), "");
    ASSERT_EQ(test::plantLink(profile_, sticky / "own.txt", 0), "");
    EXPECT_EQ(store(sticky / "planted.txt"), kIOReturnNotWritable);
    EXPECT_EQ(readFile(profile_), kBefore);
    EXPECT_EQ(store(sticky / "own.txt"), kIOReturnSuccess);
    EXPECT_EQ(readFile(profile_), kAfter);
    EXPECT_EQ(namesIn(), (std::vector<std::string>{"machine.txt", "scratch"}));
}

TEST_F(ProfileFile, StoreIntoWhatIsNotARegularFileIsRefused) {
    for (const test::SpecialFile &special : test::specialFiles()) {
        fs::path path = dir_ / special.kind;
        ASSERT_TRUE(test::makeSpecialFile(special, path)) << special.kind << ": " << std::strerror(errno);
        std::string outcome = test::fromChild([&] { return std::to_string(store(path)); }, 5s);
        EXPECT_EQ(outcome, std::to_string(kIOReturnNotWritable)) << special.kind;
        EXPECT_EQ(test::typeAt(path), special.type) << special.kind;
    }
    EXPECT_EQ(namesIn().size(), test::specialFiles().size() + 1);  // no temporary file
}

// Another writer holding the lock (here the test, on the profile's own
// folder while the write comes through a link from another) makes the write
// give up within the bound, unchanged; released, the lock is taken.
TEST_F(ProfileFile, StoreWaitsForTheWriterLockWithinABound) {
    fs::create_directory(dir_ / "elsewhere");
    fs::path link = dir_ / "elsewhere" / "laptop.txt";
    fs::create_symlink(profile_, link);
    files::UniqueFd holder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(flock(holder.get(), LOCK_EX), 0);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(store(link), kIOReturnBusy);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, kWriterLockBound);
    EXPECT_LT(waited, kWriterLockBound + 5s);
    EXPECT_EQ(readFile(profile_), kBefore);

    std::thread release([&] {
        std::this_thread::sleep_for(200ms);
        holder.reset();
    });
    EXPECT_EQ(store(profile_), kIOReturnSuccess);
    release.join();
    EXPECT_EQ(readFile(profile_), kAfter);
}

// A write that meets a rewrite in place not yet done (`cat new > profile`
// between two of its pieces) would make the cut file lasting: it is refused
// as busy, the file left to its writer; once whole, the write goes in.
TEST_F(ProfileFile, StoreIntoARewriteInPlaceNotYetDoneIsBusy) {
    const std::string whole = "  #KEY  [ui32]  (bytes 00 00 00 03)\n" + kBefore + "  F0Mn  [fpe2]  (bytes 1f 40)\n";
    const std::string after = "  #KEY  [ui32]  (bytes 00 00 00 03)\n" + kAfter + "  F0Mn  [fpe2]  (bytes 1f 40)\n";
    struct Case {
        const char *what;
        std::string text;
    } cases[] = {
        {"short of its #KEY", whole.substr(0, whole.rfind("  F0Mn"))},
        {"holding no key", "# fan 0 target\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(profile_, whole);
        Profile read;
        std::string error;
        ASSERT_TRUE(loadProfile(profile_, read, error)) << error;
        writeFile(profile_, c.text);
        EXPECT_EQ(storeInProfile(profile_, kF0Tg, kNewValue, 2, read), kIOReturnBusy);
        EXPECT_EQ(readFile(profile_), c.text);
        writeFile(profile_, whole);
        EXPECT_EQ(storeInProfile(profile_, kF0Tg, kNewValue, 2, read), kIOReturnSuccess);
        EXPECT_EQ(readFile(profile_), after);
    }
}

// As root (as CI runs), a write keeps a user's profile the user's.
TEST_F(ProfileFile, StoreKeepsOwnerGroupAndMode) {
    ASSERT_EQ(geteuid(), 0u) << "this test changes owners and must run as root";
    ASSERT_EQ(chown(profile_.c_str(), test::kNobody, test::kNobody), 0);
    ASSERT_EQ(chmod(profile_.c_str(), 0640), 0);
    ASSERT_EQ(store(profile_), kIOReturnSuccess);
    struct stat st {};
    ASSERT_EQ(stat(profile_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, test::kNobody);
    EXPECT_EQ(st.st_gid, test::kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(profile_), kAfter);
}

// As another user: the profile file's own permission decides, and the
// folder must take the temporary file; a refusal changes no byte.
TEST_F(ProfileFile, StoreNeedsTheFileItselfWritable) {
    ASSERT_EQ(geteuid(), 0u) << "this test switches to another user and must run as root";
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    struct Case {
        const char *name;
        mode_t fileMode;
        uid_t owner;  // of the file and of its folder
        kern_return_t status;
    };
    const Case cases[] = {
        {"read-only file in a writable folder", 0444, test::kNobody, kIOReturnNotWritable},
        {"writable file in a folder that is not", 0666, 0, kIOReturnNotWritable},
        {"writable file in a writable folder", 0644, test::kNobody, kIOReturnSuccess},
    };
    for (const Case &c : cases) {
        fs::path folder = dir_ / "folder", file = folder / "machine.txt";
        fs::create_directory(folder);
        writeFile(file, kBefore);
        ASSERT_EQ(chown(folder.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chown(file.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        std::string outcome = test::asUser(test::kNobody, [&] { return std::to_string(store(file)); });
        EXPECT_EQ(outcome, std::to_string(c.status)) << c.name;
        EXPECT_EQ(readFile(file), c.status == kIOReturnSuccess ? kAfter : kBefore) << c.name;
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"machine.txt"}) << c.name;
        fs::remove_all(folder);
    }
}

}  // namespace
}  // namespace orvex::platform
