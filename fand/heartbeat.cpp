/*
 * beat() compares steady-clock times, so wall-clock changes do not matter; ping() sends
 * unconditionally and restarts the wait.
 */
#include "heartbeat.h"

namespace orvex::fand {

void Heartbeat::beat() {
    if (notifier_.watchdogSeconds() <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (std::chrono::duration<double>(now - last_).count() >= notifier_.watchdogSeconds() / 4) ping();
}

void Heartbeat::ping() {
    notifier_.watchdog();
    last_ = std::chrono::steady_clock::now();
}

}  // namespace orvex::fand
