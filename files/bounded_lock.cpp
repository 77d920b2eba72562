#include "bounded_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace orvex::files {

namespace {

// Waiters queue by arrival. Each marks one byte of the same file, at its
// arrival time in nanoseconds, with a shared open-file-description record
// lock (independent of flock on Linux, and dropped with the descriptor if the
// waiter dies). Only the earliest waiter tries the lock; a newcomer tries at
// once only when nobody waits. Where record locks are refused, everyone
// simply tries in turn.
struct flock byteRange(short type, off_t start, off_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;  // 0: to the end
    return range;
}

off_t ticketNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<off_t>(now.tv_sec) * 1000000000 + now.tv_nsec + 1;  // never 0
}

// Whether another waiter marked a byte in [1, before), or anywhere for 0.
bool waitersBefore(int fd, off_t before) {
    if (before == 1) return false;
    struct flock probe = byteRange(F_WRLCK, 1, before == 0 ? 0 : before - 1);
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

class WaitingMark {
public:
    WaitingMark(int fd, off_t ticket) : fd_(fd), ticket_(ticket) {
        struct flock mark = byteRange(F_RDLCK, ticket_, 1);
        (void)::fcntl(fd_, F_OFD_SETLK, &mark);  // without it the turns are only less fair
    }
    ~WaitingMark() {
        struct flock unmark = byteRange(F_UNLCK, ticket_, 1);
        (void)::fcntl(fd_, F_OFD_SETLK, &unmark);
    }
    WaitingMark(const WaitingMark &) = delete;
    WaitingMark &operator=(const WaitingMark &) = delete;

private:
    int fd_;
    off_t ticket_;
};

}  // namespace

LockOutcome tryLockExclusive(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockOutcome::held;
        if (errno == EWOULDBLOCK) return LockOutcome::busy;
        if (errno != EINTR) return LockOutcome::failed;
    }
}

LockOutcome lockExclusive(int fd, std::chrono::milliseconds bound, const WaitOptions &options) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + bound;
    if (!waitersBefore(fd, 0))
        if (LockOutcome first = tryLockExclusive(fd); first != LockOutcome::busy) return first;
    const off_t ticket = ticketNow();
    WaitingMark waiting(fd, ticket);
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now >= deadline) return LockOutcome::busy;
        if (options.eachPause) options.eachPause();
        std::this_thread::sleep_for(std::min<Clock::duration>(options.pause, deadline - now));
        if (waitersBefore(fd, ticket)) continue;
        if (LockOutcome next = tryLockExclusive(fd); next != LockOutcome::busy) return next;
    }
}

bool othersWaiting(int fd) { return waitersBefore(fd, 0); }

}  // namespace orvex::files
