// SIGINT and SIGTERM as requests to stop, SIGHUP as a request to read the
// configuration again. They are blocked from construction on (create it
// before anything starts a thread, so every thread inherits the mask) and
// taken only here, with sigtimedwait: the daemon's one thread sees a request
// between device calls and between decisions, never inside a write.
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
    // Waits up to `seconds` for a request; true when there is one to stop.
    // A reload request ends the wait early too (false, reloadPending()).
    bool waitFor(double seconds);

    // Whether a reload was asked for and not yet taken.
    bool reloadPending() const { return reload_; }
    // Takes the pending reload request: whether there was one.
    bool takeReload();

private:
    sigset_t set_;
    bool stop_ = false;
    bool reload_ = false;
};

}  // namespace orvex::fand
