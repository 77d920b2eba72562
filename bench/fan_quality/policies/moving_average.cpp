/*
 * Samples the hotter die into a ring and drives every fan from the ring's mean. Starting records
 * each fan's limits and forces the fans, so it has to come before the first decision; stopping
 * turns forced mode off for those same fans. The last written mean links the decisions: comparing
 * it with the new one settles both whether to write and how long to pause.
 */
#include "moving_average.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "temperature_sources.h"

namespace orvex::fanquality {
namespace {

struct CurveRow {
    AverageCurve curve;
    const char *name;
    // Called only with 0 < d < range. As d is a whole number of degrees, it is at least 1, where
    // the logarithm is 0 and not negative.
    double (*fraction)(double d, double range);
};

constexpr CurveRow kCurves[] = {
    {AverageCurve::linear, "linear", [](double d, double range) { return d / range; }},
    {AverageCurve::cubic, "cubic", [](double d, double range) { return std::pow(d / range, 3); }},
    {AverageCurve::logarithmic, "logarithmic", [](double d, double range) { return std::log(d) / std::log(range); }},
};

const CurveRow &rowOf(AverageCurve curve) {
    return *std::find_if(std::begin(kCurves), std::end(kCurves),
                         [&](const CurveRow &row) { return row.curve == curve; });
}

}  // namespace

// At 65 °C with limits 2000 and 6000, d is 10 of 20: linear gives 4000, cubic 2000 + 0.125 * 4000
// = 2500, logarithmic 2000 + trunc(0.7686 * 4000) = 5074.
int averageCurveSpeed(AverageCurve curve, int average, int minimum, int maximum) {
    constexpr int low = MovingAverage::kLow, high = MovingAverage::kHigh;
    if (average <= low) return minimum;
    if (average >= high) return maximum;
    const double fraction = rowOf(curve).fraction(average - low, high - low);
    const int speed = minimum + static_cast<int>(std::trunc(fraction * (maximum - minimum)));
    return std::clamp(speed, minimum, maximum);
}

void SampleRing::fill(int celsius) { samples_.fill(celsius); }

// The write position is at the oldest entry, which the new sample replaces. Filling need not reset
// it, since all entries are then equal.
void SampleRing::push(int celsius) {
    samples_[next_] = celsius;
    next_ = (next_ + 1) % kSize;
}

int SampleRing::mean() const {
    const long sum = std::accumulate(samples_.begin(), samples_.end(), 0L);
    return static_cast<int>(std::floor(static_cast<double>(sum) / kSize));
}

std::string MovingAverage::name() const {
    return std::string("5 s moving average, ") + rowOf(curve_).name + " curve, forced";
}

void MovingAverage::start(SimulatedSmc &smc) {
    limits_.clear();
    for (int fan = 0; fan < smc.fanCount(); ++fan) {
        limits_.push_back({static_cast<int>(smc.fanFactoryMinimum(fan)), static_cast<int>(smc.fanMaximum(fan))});
        smc.writeForced(fan, true);
    }
    writtenMean_.reset();
    filled_ = false;
    pause_ = 0;
}

void MovingAverage::decide(SimulatedSmc &smc) {
    // A missing reading counts as 0, so the other die decides; with both missing the mean sinks
    // and the fans go towards their minimum.
    const double hottest = std::max(cpuDieCelsius(smc).value_or(0), gpuDieCelsius(smc).value_or(0));
    const int sample = wholeDegrees(hottest);
    if (!filled_) ring_.fill(sample);
    filled_ = true;
    ring_.push(sample);
    const int mean = ring_.mean();
    // An empty last mean equals no number, so the first decision after a start writes. The mean is
    // not taken again after the extra copies; a change they cause is seen at the next decision.
    if (writtenMean_ == mean) {
        for (int copy = 0; copy < kMoreCopies; ++copy) ring_.push(sample);
        pause_ = kAfterSame;
        return;
    }
    for (size_t fan = 0; fan < limits_.size(); ++fan)
        smc.writeTarget(static_cast<int>(fan),
                        averageCurveSpeed(curve_, mean, limits_[fan].minimum, limits_[fan].maximum));
    writtenMean_ = mean;
    pause_ = kAfterWrite;
}

void MovingAverage::stop(SimulatedSmc &smc) {
    for (size_t fan = 0; fan < limits_.size(); ++fan) smc.writeForced(static_cast<int>(fan), false);
}

}  // namespace orvex::fanquality
