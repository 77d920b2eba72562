/*
 * Turns one round of temperature readings into a decision: set a speed, hand the fan back, or
 * change nothing. The hottest usable reading goes through the hysteresis, the curve and the step
 * limit, in that order. lastWritten_ links the rounds, since both the step limit and the
 * least-change test measure from it.
 */
#include "fan_control.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace orvex::fand {

bool isUsable(const Reading &reading) {
    return reading.celsius && *reading.celsius > kLowestUsable && *reading.celsius < kHighestUsable;
}

FanControl::FanControl(const FanPlan &plan, int minimumRpm, int maximumRpm, double interval)
    : curve_(plan.curve), hysteresis_(plan.hysteresis), minimum_(minimumRpm), maximum_(maximumRpm) {
    follow(plan, interval);
}

// Leaves lastWritten_ and the hand-back state alone, so a new plan continues from the current
// speed.
void FanControl::follow(const FanPlan &plan, double interval) {
    curve_ = Curve(plan.curve);
    hysteresis_.setDegrees(plan.hysteresis);
    riseStep_ = plan.riseRate * interval;
    fallStep_ = plan.fallRate * interval;
}

int FanControl::limited(int wanted) const {
    // The curve's top is written at once: at that heat the fan's whole speed
    // comes before a quiet approach (in forced mode nothing else raises it).
    if (!lastWritten_ || wanted >= maximum_) return wanted;
    const double change = static_cast<double>(wanted) - *lastWritten_;
    const double rate = change > 0 ? riseStep_ : fallStep_;
    if (rate <= 0) return wanted;
    // A step never smaller than the least change, so a slow rate still arrives.
    const double step = std::max(rate, double{kLeastChange});
    if (std::abs(change) <= step) return wanted;
    // With 2000 written, 3000 wanted and a step of 200, this gives 2200; copysign turns the step
    // negative for a fall.
    return static_cast<int>(std::lround(*lastWritten_ + std::copysign(step, change)));
}

Decision FanControl::decide(const std::vector<Reading> &readings) {
    const Reading *hottest = nullptr;
    for (const Reading &reading : readings)
        if (isUsable(reading) && (!hottest || *reading.celsius > *hottest->celsius)) hottest = &reading;

    if (!hottest) {
        if (handedBack_ || ++withoutReading_ < kDecisionsBeforeHandBack) return {};
        handedBack_ = true;
        // Cleared so that the first speed after a hand-back is neither step-limited nor dropped as
        // too small a change.
        lastWritten_.reset();
        hysteresis_.reset();
        Decision handBack;
        handBack.kind = Decision::Kind::handBack;
        return handBack;
    }

    withoutReading_ = 0;
    const bool takenUp = handedBack_;
    handedBack_ = false;
    const int rpm = limited(curve_.speedAt(hysteresis_.follow(*hottest->celsius), minimum_, maximum_));
    if (lastWritten_ && std::abs(int64_t{rpm} - *lastWritten_) < kLeastChange) return {};
    Decision set;
    set.kind = Decision::Kind::set;
    set.rpm = rpm;
    set.key = hottest->key;
    set.celsius = *hottest->celsius;
    set.takenUp = takenUp;
    return set;
}

}  // namespace orvex::fand
