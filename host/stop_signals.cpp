#include "stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <ctime>

namespace orvex::monitor {
namespace {

// How long one wait for a signal lasts before the thread looks whether the
// run has finished.
constexpr timespec kSlice{0, 50'000'000};

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

StopSignals::StopSignals() {
    sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watcher_ = std::thread([this] { watch(); });
}

StopSignals::~StopSignals() { finish(); }

bool StopSignals::requested() {
    std::lock_guard lock(mutex_);
    return stop_;
}

bool StopSignals::waitFor(double seconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stop_; });
}

void StopSignals::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
    if (watcher_.joinable()) watcher_.join();
}

StopSignals::Writing::Writing(StopSignals &stop) : stop_(stop) {
    std::lock_guard lock(stop_.mutex_);
    stop_.writing_ = true;
}

StopSignals::Writing::~Writing() {
    {
        std::lock_guard lock(stop_.mutex_);
        stop_.writing_ = false;
    }
    stop_.changed_.notify_all();
}

void StopSignals::watch() {
    const sigset_t set = stopSet();
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (finished_) return;
        }
        // EAGAIN after the slice, EINTR for another signal: look again.
        if (sigtimedwait(&set, nullptr, &kSlice) > 0) break;
    }

    std::unique_lock lock(mutex_);
    stop_ = true;
    changed_.notify_all();
    auto signalled = std::chrono::steady_clock::now();
    if (changed_.wait_until(lock, signalled + kGrace, [this] { return finished_; })) return;
    changed_.wait_until(lock, signalled + kLastWrite, [this] { return finished_ || !writing_; });
    if (finished_) return;
    // The run is inside the device and does not come back. Every complete
    // sample is already out (the output is flushed after each), so end here,
    // with the lock held so that no new write begins.
    _exit(0);
}

}  // namespace orvex::monitor
