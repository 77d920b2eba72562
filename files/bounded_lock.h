// An exclusive advisory lock (flock) waited for within a bound, never for
// ever: a holder that hangs makes the others give up, not freeze.
#pragma once

#include <chrono>
#include <functional>

namespace orvex::files {

enum class LockOutcome {
    held,    // the lock is ours until the descriptor is closed
    busy,    // others kept it for the whole bound
    failed,  // the file system refuses locks (errno says why)
};

// One try at flock(LOCK_EX) on `fd`, never waiting: held, busy while another
// open file holds it, or failed (errno says why).
LockOutcome tryLockExclusive(int fd);

// How lockExclusive waits: the pause between tries, and what runs before each.
struct WaitOptions {
    std::chrono::microseconds pause{500};
    std::function<void()> eachPause;
};

// Takes flock(LOCK_EX) on `fd` without blocking, trying again after every
// pause until `bound` has passed. Waiters take turns in the order they
// came: a newcomer (such as the last holder coming straight back) queues
// behind them instead of taking the lock the moment it is free.
LockOutcome lockExclusive(int fd, std::chrono::milliseconds bound, const WaitOptions &options = {});

// Whether any other open file of the same lock file waits in lockExclusive
// now (one fcntl; false where record locks are refused).
bool othersWaiting(int fd);

}  // namespace orvex::files
