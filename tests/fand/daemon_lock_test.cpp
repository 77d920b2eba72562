// The lock of one state file: taken once, refused to the second taker with
// the holder's pid, a number left by a holder that died not taken for a
// holder, and a folder or lock file others could reach refused.
#include "daemon_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "scratch_folder.h"
#include "stand_in_fixture.h"

using namespace orvex::fand;

namespace {

class DaemonLockTest : public orvex::test::ScratchFolder {
protected:
    std::string state() const { return (dir_ / "run" / "fand.state").string(); }
    std::string lockFile() const { return state() + ".lock"; }
};

}  // namespace

TEST_F(DaemonLockTest, HeldOnceWithItsPidInTheFile) {
    std::string problem;
    std::optional<DaemonLock> first = DaemonLock::take(state(), problem);
    ASSERT_TRUE(first) << problem;
    EXPECT_EQ(orvex::test::readFile(lockFile()), std::to_string(::getpid()) + "\n");
    struct stat folder {
    }, file{};
    ASSERT_EQ(::stat((dir_ / "run").c_str(), &folder), 0);
    ASSERT_EQ(::stat(lockFile().c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);

    // Another open file of the same lock, even in this process, is refused.
    EXPECT_FALSE(DaemonLock::take(state(), problem));
    EXPECT_EQ(problem, "another smc-fand (pid " + std::to_string(::getpid()) + ") holds " + lockFile());

    first.reset();
    EXPECT_TRUE(DaemonLock::take(state(), problem)) << problem;
}

// A holder killed outright leaves its pid; the next one takes the lock and
// writes its own over it.
TEST_F(DaemonLockTest, APidLeftBehindIsOverwritten) {
    std::filesystem::create_directory(dir_ / "run");
    ::chmod((dir_ / "run").c_str(), 0700);
    orvex::test::writeFile(lockFile(), "999999999\n");
    ::chmod(lockFile().c_str(), 0600);
    std::string problem;
    std::optional<DaemonLock> lock = DaemonLock::take(state(), problem);
    ASSERT_TRUE(lock) << problem;
    EXPECT_EQ(orvex::test::readFile(lockFile()), std::to_string(::getpid()) + "\n");
}

TEST_F(DaemonLockTest, AFolderOrFileOthersCouldReachIsRefused) {
    const std::filesystem::path run = dir_ / "run", elsewhere = dir_ / "elsewhere";
    const std::string folderRefused =
        "the state folder " + run.string() + " is not a folder of this user's closed to others' writes; refused";
    const std::string fileRefused = "the lock file " + (run / "fand.state.lock").string() +
                                    " is not a regular file of this user's closed to others; refused";
    const struct {
        const char *what;
        std::function<void()> make;
        std::string problem;
    } cases[] = {
        {"a folder others may write", [&] { ::chmod(run.c_str(), 0777); }, folderRefused},
        {"a folder its group may write", [&] { ::chmod(run.c_str(), 0770); }, folderRefused},
        {"a folder that is a link",
         [&] {
             std::filesystem::remove(run);
             std::filesystem::create_directory(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             std::filesystem::create_directory_symlink(elsewhere, run);
         },
         folderRefused},
        {"a lock file others may read",
         [&] {
             orvex::test::writeFile(run / "fand.state.lock", "");
             ::chmod((run / "fand.state.lock").c_str(), 0644);
         },
         fileRefused},
        {"a lock file that is a link",
         [&] {
             orvex::test::writeFile(elsewhere / "target", "");
             ::chmod((elsewhere / "target").c_str(), 0600);
             std::filesystem::create_symlink(elsewhere / "target", run / "fand.state.lock");
         },
         fileRefused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(run);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directory(run);
        std::filesystem::create_directory(elsewhere);
        ::chmod(run.c_str(), 0700);
        ::chmod(elsewhere.c_str(), 0700);
        c.make();
        std::string problem;
        EXPECT_FALSE(DaemonLock::take(state(), problem));
        EXPECT_EQ(problem, c.problem);
    }
}

// Whether the lock is held, looked up without taking it: held while a
// DaemonLock lives, free after it (the lock file, with the pid, stays), and
// the lock of another state file is not this one.
TEST_F(DaemonLockTest, HeldNowSaysWhetherAnyoneHoldsItWithoutTakingIt) {
    EXPECT_EQ(DaemonLock::heldNow(state()), false);  // no lock file yet
    std::string problem;
    {
        std::optional<DaemonLock> lock = DaemonLock::take(state(), problem);
        ASSERT_TRUE(lock) << problem;
        EXPECT_EQ(DaemonLock::heldNow(state()), true);
        EXPECT_EQ(DaemonLock::heldNow((dir_ / "run" / "other.state").string()), false);
    }
    EXPECT_TRUE(std::filesystem::exists(lockFile()));
    EXPECT_EQ(DaemonLock::heldNow(state()), false);
    std::optional<DaemonLock> again = DaemonLock::take(state(), problem);
    EXPECT_TRUE(again) << problem;
}
