// The service manager's notifications (sd_notify): ready after start, a
// watchdog ping with every decision when the unit asks for one, stopping
// before the fans are given back. Without systemd each is a no-op.
#pragma once

namespace orvex::fand {

class Notifier {
public:
    Notifier();

    void ready() const;
    void stopping() const;
    void watchdog() const;
    // Seconds within which the watchdog wants a ping, or 0 when it wants none.
    double watchdogSeconds() const { return watchdogSeconds_; }

private:
    double watchdogSeconds_ = 0;
};

}  // namespace orvex::fand
