/*
 * Tells systemd of the daemon's state, and sends watchdog pings only if the constructor found a
 * period set.
 */
#include "notify.h"

#include <systemd/sd-daemon.h>

#include <cstdint>

namespace orvex::fand {

Notifier::Notifier() {
    uint64_t usec = 0;
    // Microseconds become seconds, 30000000 giving 30; otherwise the period stays 0.
    if (sd_watchdog_enabled(0, &usec) > 0) watchdogSeconds_ = static_cast<double>(usec) / 1e6;
}

void Notifier::ready() const { sd_notify(0, "READY=1"); }
void Notifier::stopping() const { sd_notify(0, "STOPPING=1"); }
void Notifier::status(const std::string &line) const { sd_notify(0, ("STATUS=" + line).c_str()); }
void Notifier::watchdog() const {
    if (watchdogSeconds_ > 0) sd_notify(0, "WATCHDOG=1");
}

}  // namespace orvex::fand
