// The service manager's notifications (sd_notify): ready after start, a
// watchdog ping with every decision when the unit asks for one, the status
// line `systemctl status` shows, stopping before the fans are given back.
// Without systemd each is a no-op.
#pragma once

#include <string>

namespace orvex::fand {

class Notifier {
public:
    Notifier();

    void ready() const;
    void stopping() const;
    void watchdog() const;
    // STATUS=`line`.
    void status(const std::string &line) const;
    // Seconds within which the watchdog wants a ping, or 0 when it wants none.
    double watchdogSeconds() const { return watchdogSeconds_; }

private:
    double watchdogSeconds_ = 0;
};

}  // namespace orvex::fand
