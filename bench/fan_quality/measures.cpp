// The measures, each from the recorded series alone.
#include "measures.h"

#include <algorithm>
#include <cmath>

namespace orvex::fanquality {

namespace {

// A fan is heard to step when its speed changes by at least 200 rpm within 2 seconds.
constexpr double kStepRpm = 200, kStepSeconds = 2;
constexpr double kHotC = 90;
// Only a constant load of 180 s or more is judged for oscillation, and only over its last 60 s,
// leaving the start for settling.
constexpr double kSteadyMinimumSpan = 180, kSteadyWindow = 60;
constexpr double kCooledC = 85, kCooledWithin = 120;
constexpr double kMinimumTolerance = 50, kMinimumWithin = 60;

int sign(double x) { return (x > 0) - (x < 0); }

// Gives the seconds from the resume to the first sample that meets the rule; one sample is enough,
// and it need not last. Empty when no rule applies, the record has no resume, or the time runs
// out.
std::optional<double> escapedAfter(const RunRecord &record, Escape escape) {
    if (escape == Escape::kNone || !record.resumeAt) return std::nullopt;
    const double within = escape == Escape::kCooled ? kCooledWithin : kMinimumWithin;
    for (size_t i = 0; i < record.time.size(); ++i) {
        const double since = record.time[i] - *record.resumeAt;
        if (since < 0) continue;
        // The small tolerance keeps a sample at exactly the limit from being lost to
        // floating-point rounding.
        if (since > within + 1e-9) break;
        bool out = true;
        if (escape == Escape::kCooled) {
            out = record.hottest[i] < kCooledC;
        } else {
            for (size_t f = 0; f < record.fans.size(); ++f) {
                // Every fan has to pass in the same sample. With a factory minimum of 2,160 rpm,
                // 2,210 still passes and 2,211 doesn't.
                out = out && record.fans[f][i] <= record.factoryMinimum[f] + kMinimumTolerance;
            }
        }
        if (out) return since;
    }
    return std::nullopt;
}

}  // namespace

// Counts ramps, not samples. At one sample a second, 2000, 2150, 2300, 2450, 2450 is one step:
// 2300 is 300 rpm from the start within the window, and the rise to 2450 belongs to the same ramp.
int audibleSteps(const std::vector<double> &rpm, double step) {
    // The window in samples, 4 at a step of 0.5 s; step must be above zero.
    const size_t window = static_cast<size_t>(std::lround(kStepSeconds / step));
    int steps = 0;
    size_t i = 0;
    while (i + 1 < rpm.size()) {
        size_t reached = 0;
        for (size_t j = i + 1; j < rpm.size() && j <= i + window; ++j) {
            if (std::abs(rpm[j] - rpm[i]) >= kStepRpm) {
                reached = j;
                break;
            }
        }
        // Zero can stand for none found, since j starts at 1 or later.
        if (reached == 0) {
            ++i;
            continue;
        }
        ++steps;
        const int direction = sign(rpm[reached] - rpm[i]);
        // Skips the rest of the ramp while the speed keeps moving the same way, or a long one
        // would count again every 200 rpm. A flat sample or a reversal ends it.
        i = reached;
        while (i + 1 < rpm.size() && sign(rpm[i + 1] - rpm[i]) == direction) ++i;
    }
    return steps;
}

// Each sample above the threshold counts for a whole step, so 120 samples at 0.5 s give 60 s; a
// value equal to the threshold doesn't count.
double secondsAbove(const std::vector<double> &series, double threshold, double step) {
    return step *
           static_cast<double>(std::count_if(series.begin(), series.end(), [&](double v) { return v > threshold; }));
}

double peakToPeak(const std::vector<double> &time, const std::vector<double> &series, double from, double to) {
    // If no sample falls in the window, low stays above high and the result is 0.
    double low = INFINITY, high = -INFINITY;
    for (size_t i = 0; i < time.size() && i < series.size(); ++i) {
        if (time[i] < from - 1e-9 || time[i] > to + 1e-9) continue;
        low = std::min(low, series[i]);
        high = std::max(high, series[i]);
    }
    return high >= low ? high - low : 0;
}

// Finds the longest stretch of unchanged CPU and GPU load and returns its last 60 s. With 45 W
// rows at 0 and 300 s and a 10 W row at 600 s, the stretch is 0 to 600 and the window 540 to 600.
std::optional<std::pair<double, double>> steadyWindow(const Trace &trace) {
    double bestStart = 0, bestEnd = 0;
    size_t i = 0;
    while (i + 1 < trace.rows.size()) {
        size_t j = i + 1;
        while (j + 1 < trace.rows.size() && trace.rows[j].cpuWatts == trace.rows[i].cpuWatts &&
               trace.rows[j].gpuWatts == trace.rows[i].gpuWatts) {
            ++j;
        }
        // A resume breaks a span: the state before it is gone.
        double start = trace.rows[i].seconds;
        if (trace.resume && trace.resume->seconds > start && trace.resume->seconds < trace.rows[j].seconds) {
            start = trace.resume->seconds;
        }
        // The strict comparison keeps the earlier of two equally long stretches.
        if (trace.rows[j].seconds - start > bestEnd - bestStart) {
            bestStart = start;
            bestEnd = trace.rows[j].seconds;
        }
        i = j;
    }
    if (bestEnd - bestStart < kSteadyMinimumSpan) return std::nullopt;
    return std::make_pair(bestEnd - kSteadyWindow, bestEnd);
}

Measures measure(const RunRecord &record, const Trace &trace, Escape escape) {
    Measures m;
    const size_t samples = record.time.size();
    if (samples == 0) return m;
    m.peakC = *std::max_element(record.hottest.begin(), record.hottest.end());
    m.secondsAbove90 = secondsAbove(record.hottest, kHotC, record.step);
    // The jump a resume puts the fans through is the sleep's, not a step:
    // steps are counted before and after it apart.
    size_t resumed = samples;
    // The sample at the resume itself opens the second part. Without a resume that part is empty
    // and adds no steps. The search needs times in ascending order.
    if (record.resumeAt) {
        resumed = static_cast<size_t>(
            std::lower_bound(record.time.begin(), record.time.end(), *record.resumeAt - 1e-9) - record.time.begin());
    }
    double sum = 0;
    for (const std::vector<double> &fan : record.fans) {
        for (double rpm : fan) sum += rpm;
        // The cut is an index into the times, so each fan's series has to be as long as they are.
        const auto cut = fan.begin() + static_cast<std::ptrdiff_t>(resumed);
        m.audibleSteps += audibleSteps({fan.begin(), cut}, record.step) + audibleSteps({cut, fan.end()}, record.step);
    }
    // This total adds the fans up, while the mean is per fan: 600 samples at 1 s with fans at
    // 2,000 and 3,000 rpm give 3,000,000 and 2,500.
    m.rpmSeconds = sum * record.step;
    m.meanRpm = record.fans.empty() ? 0 : sum / static_cast<double>(samples * record.fans.size());
    if (const auto window = steadyWindow(trace)) {
        m.oscillationC = peakToPeak(record.time, record.hottest, window->first, window->second);
        double rpm = 0;
        for (const std::vector<double> &fan : record.fans) {
            // The largest swing of a single fan, so opposite movements of two fans don't cancel
            // out.
            rpm = std::max(rpm, peakToPeak(record.time, fan, window->first, window->second));
        }
        m.oscillationRpm = rpm;
    }
    const double minutes = trace.duration() / 60;
    m.writesPerMinute = minutes > 0 ? static_cast<double>(record.writes) / minutes : 0;
    m.escapedAfter = escapedAfter(record, escape);
    return m;
}

}  // namespace orvex::fanquality
