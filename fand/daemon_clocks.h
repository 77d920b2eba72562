// The clocks a run of the daemon reads: CLOCK_BOOTTIME and CLOCK_MONOTONIC
// for sleeps (sleep_detector.h) and for the minute between tries on a fan
// whose control was lost, the wall clock for when a fan was last seen held.
// The daemon reads the real ones; a test puts its own in RunSettings.
#pragma once

#include <functional>

#include "sleep_detector.h"

namespace orvex::fand {

// Seconds since the epoch.
double wallSeconds();

struct DaemonClocks {
    std::function<ClockReading()> read = readClocks;
    std::function<double()> wall = wallSeconds;
};

}  // namespace orvex::fand
