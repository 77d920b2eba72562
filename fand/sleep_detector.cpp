/*
 * Detects sleep by comparing the gap between two clocks at successive readings.
 */
#include "sleep_detector.h"

#include <ctime>

namespace orvex::fand {
namespace {

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

ClockReading readClocks() { return {seconds(CLOCK_BOOTTIME), seconds(CLOCK_MONOTONIC)}; }

// With an interval of 2 seconds, a gap grown by 5 counts as sleep and one grown by 4 does not.
bool sleptBetween(const ClockReading &before, const ClockReading &after, double interval) {
    const double asleep = (after.boottime - after.monotonic) - (before.boottime - before.monotonic);
    return asleep > 2 * interval;
}

bool SleepDetector::sleptSinceLast(double interval) {
    const ClockReading now = clocks_();
    const bool slept = sleptBetween(last_, now, interval);
    // Moved on either way, so one sleep is reported once.
    last_ = now;
    return slept;
}

}  // namespace orvex::fand
