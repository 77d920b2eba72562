// The selection lock is a root-only file of ours, one per driver folder: a
// user locking key_at_index (which anyone may open) stalls nobody, our lock
// held elsewhere gives busy once its wait is over, said once per process,
// without touching the selection; the lock folder is used only when it is
// root's and 0700, and a lock file that is not root's 0600 is replaced.
#include "selection_lock.h"
#include "as_user.h"
#include "bounded_lock.h"
#include "fake_device_fixture.h"
#include "followable_link.h"
#include "planted_link.h"
#include "smc.h"
#include "smc_transcript.h"
#include "stand_in_fixture.h"
#include "status_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using namespace orvex::test;
using orvex::platform::applesmc::SelectionLock;
namespace files = orvex::files;

namespace {

// Far above the retries' few milliseconds; a wait without bound fails it.
constexpr std::chrono::milliseconds kBound = std::chrono::seconds(20);

// Waits up to `bound` for `fd` to be readable.
bool readable(int fd, std::chrono::milliseconds bound) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    while ((rc = poll(&p, 1, static_cast<int>(bound.count()))) < 0 && errno == EINTR) {
    }
    return rc > 0;
}

// Another process holding flock -x on `path`, opened read-only as `uid`,
// until destroyed (or kBound has passed).
class LockHolder {
public:
    LockHolder(const std::string &path, uid_t uid) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release_[1]);
            if (uid != 0 && !switchUser(uid).empty()) _exit(10);
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(11);
            if (write(ready[1], "L", 1) != 1) _exit(12);
            readable(release_[0], kBound);
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char c;
        holding_ = readable(ready[0], kBound) && read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~LockHolder() { release(); }
    bool holding() const { return holding_; }
    void release() {
        if (pid_ <= 0) return;
        close(release_[1]);
        int status = 0;
        waitpid(pid_, &status, 0);  // the child leaves as soon as the pipe closes
        pid_ = -1;
        holding_ = false;
    }

private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool holding_ = false;
};

// FNum too: the driver loads only where it reads.
const char *const kTwoKeys =
    "  FNum  [ui8 ]  (bytes 00)\n"
    "  TA0P  [sp78]  (bytes 1e 40)\n"
    "  TC0D  [sp78]  (bytes 35 c0)\n";

std::string readTC0D() {
    return onConnection([](io_connect_t h) { return readTranscript("TC0D", h); });
}

class SelectionLockOnFake : public FakeDeviceTest {
protected:
    void SetUp() override { ASSERT_EQ(geteuid(), 0u) << "selecting keys needs root, as CI runs"; }
};

TEST_F(SelectionLockOnFake, AnotherUsersLockOnKeyAtIndexStallsNoRead) {
    useProfile(kTwoKeys);
    MOUNT_FAKE();
    chmod(dir_.c_str(), 0755);  // let the user reach the mount point
    LockHolder holder((fake_->dir() / "key_at_index").string(), kNobody);
    ASSERT_TRUE(holder.holding()) << "user nobody could not lock key_at_index";
    ScopedEnv device("SMC_DEVICE", sysfsDevice());
    EXPECT_EQ(fromChild(readTC0D, kBound), "TC0D [sp78] size=2 bytes=35c0 status=00000000\n");
}

TEST_F(SelectionLockOnFake, OurLockHeldElsewhereIsBusyOnEveryPathToTheFolder) {
    useProfile(kTwoKeys);
    MOUNT_FAKE();
    const std::string dir = fake_->dir().string();
    SelectionLock ours;
    std::string problem;
    ASSERT_EQ(SelectionLock::open(dir, SelectionLock::kDefaultFolder, ours, problem), KERN_SUCCESS) << problem;
    std::filesystem::create_directory_symlink(fake_->dir(), dir_ / "link");
    LockHolder holder(SelectionLock::pathFor(dir, SelectionLock::kDefaultFolder), 0);
    ASSERT_TRUE(holder.holding());

    for (const std::string &path : {dir, (dir_ / "link").string(), dir + "/."}) {
        SCOPED_TRACE(path);
        ScopedEnv device("SMC_DEVICE", "sysfs:" + path);
        fake_->resetOps();
        EXPECT_EQ(fromChild(readTC0D, kBound), "TC0D [] size=0 bytes= status=e00002d5\n");
        // Busy before the selection was looked at, let alone moved.
        auto ops = fake_->ops();
        EXPECT_EQ(ops["read key_at_index"], 0u);
        EXPECT_EQ(ops["read key_at_index_name"], 0u);
        EXPECT_EQ(fake_->selections(), 0u);
    }
    {
        // However many reads come out busy, the process says it once.
        ScopedEnv device("SMC_DEVICE", sysfsDevice());
        std::string said = fromChild(
            [] {
                std::string reads;
                std::string err = capturedStderr([&] { reads = readTC0D() + readTC0D(); });
                return reads + err;
            },
            kBound);
        EXPECT_EQ(said,
                  "TC0D [] size=0 bytes= status=e00002d5\nTC0D [] size=0 bytes= status=e00002d5\n"
                  "AppleSMC stand-in: selection lock " +
                      SelectionLock::pathFor(dir, SelectionLock::kDefaultFolder) +
                      " held elsewhere for 3 s; reading the key table is busy (e00002d5)\n");
    }
    holder.release();
    ScopedEnv device("SMC_DEVICE", sysfsDevice());
    EXPECT_EQ(fromChild(readTC0D, kBound), "TC0D [sp78] size=2 bytes=35c0 status=00000000\n");
}

// On the kernel's own driver with its real delays and its SMC jammed, one
// process reads through the key table without pause, each read holding the
// selection for the driver's two status waits (up to 2 x 262 ms) before
// EIO. Another process's read still ends within the lock's bounded wait
// (3 s) and its own failed read: asserted within twice that, for a loaded
// machine under sanitizers.
TEST_F(SelectionLockOnFake, AReadBehindJammedReadsOfTheKernelsDriverEndsWithinTheBound) {
    useProfile(kTwoKeys);
    MOUNT_FAKE({"--real-timing"}, Driver::kernel);
    ScopedEnv device("SMC_DEVICE", sysfsDevice());
    // Both connections open before the jam, as opening reads the key count.
    int opened[2], go[2];
    ASSERT_EQ(pipe(opened), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t reader = fork();
    if (reader == 0) {
        io_connect_t h = 0;
        if (SMCOpen(&h) != KERN_SUCCESS || write(opened[1], "o", 1) != 1 || !readable(go[0], kBound)) _exit(1);
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
             std::chrono::steady_clock::now() < end;)
            readTranscript("TC0D", h);
        _exit(0);
    }
    char c;
    ASSERT_TRUE(readable(opened[0], kBound) && read(opened[0], &c, 1) == 1);
    std::string result = fromChild(
        [&] {
            return onConnection([&](io_connect_t h) {
                writeFile(fake_->dir() / ".jam", "1");
                if (write(go[1], "g", 1) != 1) return std::string("no go");
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the reader is in a read
                const auto start = std::chrono::steady_clock::now();
                std::string read = readTranscript("TC0D", h);
                const auto took = std::chrono::steady_clock::now() - start;
                return read + (took < 2 * (SelectionLock::kWaitBound + std::chrono::milliseconds(2 * 262))
                                   ? "within the bound\n"
                                   : "took " + std::to_string(took.count() / 1000000) + " ms\n");
            });
        },
        kBound);
    EXPECT_TRUE(result == "TC0D [sp78] size=2 bytes=0000 status=e00002ca\nwithin the bound\n" ||
                result == "TC0D [] size=0 bytes= status=e00002d5\nwithin the bound\n")
        << result;
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {opened[0], opened[1], go[0], go[1]}) close(fd);
}

class SelectionLockFolder : public StandInTest {
protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the lock folder must be root's, as CI runs";
        std::filesystem::create_directories(device_);
    }
    // open()'s status, its problem and whether it gave a lock that can be taken.
    std::string open(const std::filesystem::path &folder) const {
        SelectionLock lock;
        std::string problem;
        kern_return_t status = SelectionLock::open(device_.string(), folder.string(), lock, problem);
        std::string taken = status == KERN_SUCCESS && lock.lock() == KERN_SUCCESS ? " locked" : "";
        return orvex::smc::statusText(status) + taken + (problem.empty() ? "" : " " + problem);
    }
    std::filesystem::path device_ = dir_ / "applesmc.768";
};

TEST_F(SelectionLockFolder, MadeOnFirstUseRootOnly) {
    const auto folder = dir_ / "run" / "orvex-smc";
    std::filesystem::create_directories(folder.parent_path());
    EXPECT_EQ(open(folder), "00000000 locked");
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const std::string lockFile = SelectionLock::pathFor(device_.string(), folder.string());
    ASSERT_EQ(lstat(lockFile.c_str(), &st), 0) << lockFile;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(open(folder), "00000000 locked") << "a second use takes the same file";
}

TEST_F(SelectionLockFolder, RefusedUnlessARealFolderOfRootsClosedToOthers) {
    const auto good = dir_ / "good";
    std::filesystem::create_directory(good);
    chmod(good.c_str(), 0700);
    const std::string lockName =
        std::filesystem::path(SelectionLock::pathFor(device_.string(), good.string())).filename().string();
    namespace fs = std::filesystem;
    auto folderWithMode = [](const fs::path &p, mode_t mode) {
        return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), mode) == 0;
    };
    const struct Case {
        const char *what;
        std::function<bool(const fs::path &)> make;  // false: the case could not be set up
        std::string problem;                         // a part of the problem line
    } cases[] = {
        {"a link to a good folder",
         [&](const fs::path &p) {
             fs::create_directory_symlink(good, p);
             return true;
         },
         "cannot open the selection lock folder"},
        {"a regular file",
         [](const fs::path &p) {
             writeFile(p, "");
             return fs::is_regular_file(p);
         },
         "cannot open the selection lock folder"},
        {"open to all", [&](const fs::path &p) { return folderWithMode(p, 0777); }, "refused"},
        {"readable by all", [&](const fs::path &p) { return folderWithMode(p, 0755); }, "mode 0755) is not root's"},
        {"readable by its group", [&](const fs::path &p) { return folderWithMode(p, 0750); }, "refused"},
        {"open to its group", [&](const fs::path &p) { return folderWithMode(p, 0770); }, "refused"},
        {"sticky and open to all", [&](const fs::path &p) { return folderWithMode(p, 01777); }, "refused"},
        {"another user's",
         [&](const fs::path &p) { return folderWithMode(p, 0700) && chown(p.c_str(), kNobody, kNobody) == 0; },
         "(owner 65534, mode 0700) is not root's with mode 0700; refused"},
        {"its lock file a link",
         [&](const fs::path &p) {
             if (!folderWithMode(p, 0700)) return false;
             fs::create_symlink(dir_ / "elsewhere", p / lockName);
             return true;
         },
         "cannot open the selection lock"},
        {"its lock file a FIFO",
         [&](const fs::path &p) { return folderWithMode(p, 0700) && mkfifo((p / lockName).c_str(), 0600) == 0; },
         "is not a regular file; refused"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = dir_ / ("case" + std::to_string(n++));
        ASSERT_TRUE(c.make(folder));
        std::string result = open(folder);
        EXPECT_EQ(result.substr(0, 9), "e00002c1 ") << result;
        EXPECT_NE(result.find(c.problem), std::string::npos) << result;
        EXPECT_NE(result.find(folder.string()), std::string::npos) << result;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
        EXPECT_TRUE(std::filesystem::is_empty(good));
        EXPECT_EQ(std::count(result.begin(), result.end(), '\n'), 0) << "one line";
    }
}

// The folder itself is never a link (above); a link on the way to it is
// followed only where the kernel's protected_symlinks rule would follow it.
TEST_F(SelectionLockFolder, NoLinkOnTheWayThatAnotherUserPlanted) {
    namespace fs = std::filesystem;
    const fs::path sticky = dir_ / "scratch", good = dir_ / "good";
    ASSERT_EQ(makeFolder(sticky, 01777, 0), "");
    ASSERT_EQ(makeFolder(good, 0700, 0), "");
    ASSERT_EQ(plantLink(good, sticky / "planted", kNobody), "");
    ASSERT_EQ(plantLink(good, sticky / "own", 0), "");
    EXPECT_EQ(
        open(sticky / "planted" / "orvex-smc"),
        "e00002c1 selection lock folder: " +
            orvex::files::linkRefusal((sticky / "planted").string(), (sticky / "planted" / "orvex-smc").string()));
    EXPECT_TRUE(fs::is_empty(good));
    EXPECT_EQ(open(sticky / "own" / "orvex-smc"), "00000000 locked");
    EXPECT_TRUE(fs::is_directory(good / "orvex-smc"));
}

// A lock file that others may read, or that another user owns, could be
// held by them: it is replaced by a root 0600 one renamed over it, and a
// lock held through the old file holds up nobody. Root's 0600 file stays.
TEST_F(SelectionLockFolder, LockFileNotRootsOnlyIsReplaced) {
    const struct Case {
        const char *what;
        mode_t mode;
        uid_t owner;
        bool replaced;
    } cases[] = {
        {"readable by others", 0644, 0, true},
        {"readable by its group", 0640, 0, true},
        {"another user's", 0600, kNobody, true},
        {"root's 0600", 0600, 0, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = dir_ / ("case" + std::to_string(n++));
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string path = SelectionLock::pathFor(device_.string(), folder.string());
        writeFile(path, "");
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        LockHolder holder(path, 0);  // through the file as it is now
        ASSERT_TRUE(holder.holding());

        SelectionLock lock;
        std::string problem;
        ASSERT_EQ(SelectionLock::open(device_.string(), folder.string(), lock, problem), KERN_SUCCESS) << problem;
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
        EXPECT_EQ(after.st_uid, 0u);
        EXPECT_EQ(after.st_mode & 07777, c.replaced ? 0600u : c.mode);
        if (c.replaced) {
            auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(lock.lock(), KERN_SUCCESS);
            EXPECT_LT(std::chrono::steady_clock::now() - start, SelectionLock::kWaitBound) << "waited for the old file";
            lock.unlock();
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "nothing left beside it";
    }
}

// The holder lets go and asks again at once, on the same open lock, while
// another process waits: the waiter has its turn first, as a newcomer on
// the lock's fast path queues behind whoever waits.
TEST_F(SelectionLockFolder, WaiterGoesBeforeTheHolderComingBack) {
    const auto folder = dir_ / "locks";
    SelectionLock holder;
    std::string problem;
    ASSERT_EQ(SelectionLock::open(device_.string(), folder.string(), holder, problem), KERN_SUCCESS) << problem;
    ASSERT_EQ(holder.lock(), KERN_SUCCESS);
    int order[2];
    ASSERT_EQ(pipe(order), 0);
    std::fflush(nullptr);
    pid_t waiter = fork();
    if (waiter == 0) {
        SelectionLock own;
        std::string ignored;
        char mark = SelectionLock::open(device_.string(), folder.string(), own, ignored) == KERN_SUCCESS &&
                            own.lock() == KERN_SUCCESS
                        ? 'w'
                        : 'x';
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // hold it a while
        _exit(write(order[1], &mark, 1) == 1 ? 0 : 1);
    }
    close(order[1]);
    // Wait (bounded) until the child is in the queue.
    files::UniqueFd probe(::open(SelectionLock::pathFor(device_.string(), folder.string()).c_str(), O_RDONLY));
    auto deadline = std::chrono::steady_clock::now() + kBound;
    while (!files::othersWaiting(probe.get()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(files::othersWaiting(probe.get())) << "the child never waited";

    holder.unlock();
    EXPECT_EQ(holder.lock(), KERN_SUCCESS);
    // The waiter writes its mark before it lets go: if it is there, it went first.
    EXPECT_TRUE(readable(order[0], std::chrono::milliseconds(0))) << "the holder took the lock back first";
    holder.unlock();
    char mark = 0;
    EXPECT_TRUE(readable(order[0], kBound) && read(order[0], &mark, 1) == 1);
    EXPECT_EQ(mark, 'w');
    close(order[0]);
    EXPECT_TRUE(waitForChild(waiter, kBound).has_value());
}

TEST_F(SelectionLockFolder, OneLockFilePerDriverFolderWhateverThePath) {
    const std::string folder = (dir_ / "locks").string();
    std::filesystem::create_directory_symlink(device_, dir_ / "link");
    std::filesystem::create_directories(dir_ / "other");
    const std::string own = SelectionLock::pathFor(device_.string(), folder);
    EXPECT_FALSE(own.empty());
    EXPECT_EQ(SelectionLock::pathFor((dir_ / "link").string(), folder), own);
    EXPECT_EQ(SelectionLock::pathFor(device_.string() + "/.", folder), own);
    EXPECT_NE(SelectionLock::pathFor((dir_ / "other").string(), folder), own);
    EXPECT_EQ(SelectionLock::pathFor((dir_ / "absent").string(), folder), "");
}

}  // namespace
