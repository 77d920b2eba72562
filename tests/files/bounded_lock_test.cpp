#include "bounded_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "as_user.h"
#include "scratch_folder.h"
#include "unique_fd.h"

namespace orvex::files {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class BoundedLock : public test::ScratchFolder {
protected:
    // Each call is another open file description, so its flock is separate.
    UniqueFd openFolder() const { return UniqueFd(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }
};

TEST_F(BoundedLock, FreeLockIsTakenAndThenHeld) {
    UniqueFd first = openFolder(), second = openFolder();
    EXPECT_EQ(lockExclusive(first.get(), 0ms), LockOutcome::held);
    EXPECT_EQ(lockExclusive(second.get(), 0ms), LockOutcome::busy);
}

TEST_F(BoundedLock, HeldLockIsBusyOnceTheBoundHasPassed) {
    UniqueFd holder = openFolder(), waiter = openFolder();
    ASSERT_EQ(flock(holder.get(), LOCK_EX), 0);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(lockExclusive(waiter.get(), 300ms), LockOutcome::busy);
    Clock::duration waited = Clock::now() - start;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 300ms + 5s);
}

TEST_F(BoundedLock, LockReleasedWhileWaitingIsTaken) {
    UniqueFd holder = openFolder(), waiter = openFolder();
    ASSERT_EQ(flock(holder.get(), LOCK_EX), 0);
    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        holder.reset();
    });
    EXPECT_EQ(lockExclusive(waiter.get(), 10s), LockOutcome::held);
    release.join();
}

// The holder lets go and asks again at once, while another process waits:
// the waiter gets its turn first.
TEST_F(BoundedLock, WaiterGoesBeforeTheHolderComingBack) {
    UniqueFd holder = openFolder();
    ASSERT_EQ(lockExclusive(holder.get(), 0ms), LockOutcome::held);
    int order[2];
    ASSERT_EQ(pipe(order), 0);
    std::fflush(nullptr);
    pid_t waiter = fork();
    if (waiter == 0) {
        holder.reset();  // the parent's lock, shared through fork
        UniqueFd own = openFolder();
        LockOutcome outcome = lockExclusive(own.get(), 10s);
        char mark = outcome == LockOutcome::held ? 'w' : 'x';
        std::this_thread::sleep_for(200ms);  // hold it a while
        _exit(write(order[1], &mark, 1) == 1 ? 0 : 1);
    }
    close(order[1]);
    // Wait (bounded) until the child is waiting: its mark is a shared record
    // lock on one byte from offset 1 on.
    Clock::time_point deadline = Clock::now() + 10s;
    auto waiting = [&] {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_start = 1;
        probe.l_len = 0;
        return fcntl(holder.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    };
    while (!waiting() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(waiting()) << "the child never waited";

    holder.reset();
    UniqueFd again = openFolder();
    EXPECT_EQ(lockExclusive(again.get(), 10s), LockOutcome::held);
    // The waiter writes its mark before it lets go: if it is there, it went first.
    pollfd ready{order[0], POLLIN, 0};
    bool waiterWentFirst = poll(&ready, 1, 0) == 1;
    again.reset();
    EXPECT_TRUE(waiterWentFirst) << "the holder took the lock back before the waiter had it";
    char mark = 0;
    if (poll(&ready, 1, 15000) == 1) {
        EXPECT_EQ(read(order[0], &mark, 1), 1);
    }
    EXPECT_EQ(mark, 'w');
    close(order[0]);
    std::optional<int> status = test::waitForChild(waiter);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
}  // namespace orvex::files
