// Whether the machine slept between two decisions: CLOCK_BOOTTIME counts
// suspended time and CLOCK_MONOTONIC does not, so their difference grows by
// the time asleep. After a sleep the SMC has forgotten what was written.
#pragma once

#include <functional>
#include <utility>

namespace orvex::fand {

struct ClockReading {
    double boottime = 0, monotonic = 0;  // seconds
};

ClockReading readClocks();

// True when the machine was asleep between `before` and `after` for more
// than two intervals.
bool sleptBetween(const ClockReading &before, const ClockReading &after, double interval);

class SleepDetector {
public:
    // Reads `clocks` (the real ones unless a test gives its own).
    explicit SleepDetector(std::function<ClockReading()> clocks = readClocks)
        : clocks_(std::move(clocks)), last_(clocks_()) {}
    // Whether it slept since the last call (or since construction).
    bool sleptSinceLast(double interval);

private:
    std::function<ClockReading()> clocks_;
    ClockReading last_;
};

}  // namespace orvex::fand
