// The measures of a run (README.md gives their exact definitions): how hot,
// how loud, how steady, how many SMC writes, and for a field report whether
// the policy gets out of the state the report found.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "run_record.h"
#include "trace.h"

namespace orvex::fanquality {

// What getting out of a field report's state means.
enum class Escape {
    kNone,        // not a field report
    kCooled,      // the hottest reading below 85 °C within 2 minutes of the resume
    kFanMinimum,  // every fan back to its minimum within 1 minute of the resume
};

struct Measures {
    double peakC = 0;
    double secondsAbove90 = 0;
    double meanRpm = 0;     // over time and fans
    double rpmSeconds = 0;  // summed over fans
    int audibleSteps = 0;   // summed over fans
    // Peak to peak over the steady window (none without a steady part).
    std::optional<double> oscillationRpm, oscillationC;
    double writesPerMinute = 0;
    // Seconds from the resume until escaped; none when it did not (or no
    // field report).
    std::optional<double> escapedAfter;
};

// Changes of the actual speed of at least 200 rpm within 2 s, each counted
// once: from a sample, the first later one within 2 s that differs by
// 200 rpm or more makes a step; the step lasts while the speed keeps moving
// the same way, and the search starts again where it stops.
int audibleSteps(const std::vector<double> &rpm, double step);
// Seconds the series spends strictly above `threshold` (samples × step).
double secondsAbove(const std::vector<double> &series, double threshold, double step);
// Peak to peak of the samples whose time is within [from, to].
double peakToPeak(const std::vector<double> &time, const std::vector<double> &series, double from, double to);
// The last minute of the trace's longest span of constant power, if that
// span lasts at least 3 minutes.
std::optional<std::pair<double, double>> steadyWindow(const Trace &trace);

Measures measure(const RunRecord &record, const Trace &trace, Escape escape);

}  // namespace orvex::fanquality
