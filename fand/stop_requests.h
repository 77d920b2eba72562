// SIGINT and SIGTERM as requests to stop. They are blocked from construction
// on (create it before anything starts a thread, so every thread inherits
// the mask) and taken only here, with sigtimedwait: the daemon's one thread
// sees a request between device calls and between decisions, never inside
// a write.
#pragma once

#include <signal.h>

namespace orvex::fand {

class StopRequests {
public:
    StopRequests();
    StopRequests(const StopRequests &) = delete;
    StopRequests &operator=(const StopRequests &) = delete;

    // Whether a stop was asked for, taking a signal waiting now if any.
    bool requested();
    // Waits up to `seconds` for a request; true when there is one.
    bool waitFor(double seconds);

private:
    sigset_t set_;
    bool stop_ = false;
};

}  // namespace orvex::fand
