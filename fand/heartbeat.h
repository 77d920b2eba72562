// The watchdog's pings, from the deciding loop alone: a beat between two
// device calls, and while the loop waits for the next decision. A device
// call that does not return stops the beats, so the service manager's
// watchdog ends a daemon stuck in the device; a slow device whose calls
// each return within their bound keeps it alive.
#pragma once

#include <chrono>

#include "notify.h"

namespace orvex::fand {

class Heartbeat {
public:
    explicit Heartbeat(const Notifier &notifier) : notifier_(notifier) {}

    // The loop is alive: a ping when a quarter of the watchdog's time has
    // passed since the last one (none when no watchdog wants pings).
    void beat();
    // A ping now.
    void ping();

private:
    const Notifier &notifier_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace orvex::fand
