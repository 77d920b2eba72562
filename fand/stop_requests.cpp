#include "stop_requests.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>

namespace orvex::fand {

StopRequests::StopRequests() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

bool StopRequests::requested() { return waitFor(0); }

bool StopRequests::waitFor(double seconds) {
    if (stop_) return true;
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        const double left = std::max(0.0, std::chrono::duration<double>(deadline - Clock::now()).count());
        timespec wait{static_cast<time_t>(left), static_cast<long>((left - std::floor(left)) * 1e9)};
        const int taken = sigtimedwait(&set_, nullptr, &wait);
        if (taken == SIGHUP) {
            // The wait ends, once a stop asked for meanwhile is taken too;
            // several reload requests before one is taken make one reload.
            reload_ = true;
            deadline = Clock::now();
            continue;
        }
        if (taken > 0) return stop_ = true;
        // EAGAIN: the time is up; EINTR: another signal, wait on.
        if (errno != EINTR || Clock::now() >= deadline) return false;
    }
}

bool StopRequests::takeReload() {
    const bool pending = reload_;
    reload_ = false;
    return pending;
}

}  // namespace orvex::fand
