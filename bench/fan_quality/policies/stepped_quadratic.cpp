/*
 * Moves each fan along one curve while the temperature rises and under another while it falls.
 * Starting builds the curves from each fan's limits and forces the fans; each tick compares the
 * reading with the last tick's and writes only the speeds that changed. The last temperature and
 * the time of the last tick are shared by all fans, the speed is each fan's own.
 */
#include "stepped_quadratic.h"

#include <algorithm>
#include <cmath>

#include "temperature_sources.h"

namespace orvex::fanquality {
namespace {

// The sum 1 + 2 + ... + k, so each further degree adds one step more than the one before.
double triangle(int k) { return k * (k + 1) / 2.0; }

// A sleep longer than this many polls has the policy set manual mode again.
constexpr double kSleepPolls = 2;

}  // namespace

// The steps make the curves meet the limits: for 2000 to 6200 rpm, 4200 / 210 = 20 takes the
// rising curve to the maximum at 86 °C, and 4200 / 276 = 15.2 takes the cap to the minimum at 63
// °C. The steps use the clamped limits, which are declared, and so initialised, before them.
SteppedCurves::SteppedCurves(double minimum, double maximum)
    : minimum_(static_cast<int>(std::clamp(minimum, kLeast, kMost))),
      maximum_(static_cast<int>(std::clamp(maximum, kLeast, kMost))),
      stepUp_((maximum_ - minimum_) / triangle(kFull - kHigh)),
      stepDown_((maximum_ - minimum_) / triangle(kFull - kLow)) {}

int SteppedCurves::rising(int celsius) const {
    return static_cast<int>(std::ceil(minimum_ + triangle(celsius - kHigh) * stepUp_));
}

int SteppedCurves::fallingCap(int celsius) const {
    return static_cast<int>(std::floor(maximum_ - triangle(kFull - celsius) * stepDown_));
}

// With those limits, 76 °C gives a rising curve of 3100 and a cap of 5363. A fan at 4000 stays
// there whether the temperature rose or fell; one at 2500 is lifted to 3100 on a rise, one at 6000
// lowered to 5363 on a fall.
int SteppedCurves::next(int speed, int celsius, int change) const {
    if (celsius >= kFull) return maximum_;
    if (celsius <= kLow) return minimum_;
    if (change > 0 && celsius > kHigh) return std::max(speed, rising(celsius));
    if (change < 0) return std::min(speed, fallingCap(celsius));
    return speed;
}

void SteppedQuadratic::start(SimulatedSmc &smc) {
    fans_.clear();
    for (int fan = 0; fan < smc.fanCount(); ++fan) {
        SteppedCurves curves(smc.fanFactoryMinimum(fan), smc.fanMaximum(fan));
        fans_.push_back({curves, curves.minimum()});
        smc.writeForced(fan, true);
    }
    previous_ = 0;
    ticked_ = false;
}

void SteppedQuadratic::decide(SimulatedSmc &smc) {
    // Without a CPU die reading the temperature counts as 0, which sends every fan to its minimum.
    const int celsius = wholeDegrees(cpuDieCelsius(smc).value_or(0));
    // After a sleep the SMC has forgotten manual mode; the unchanged target
    // is not sent again (inferred).
    const bool slept = ticked_ && smc.now() - lastTick_ > kSleepPolls * kPoll;
    for (size_t i = 0; i < fans_.size(); ++i) {
        const int fan = static_cast<int>(i);
        FanState &state = fans_[i];
        if (slept) smc.writeForced(fan, true);
        const int speed = state.curves.next(state.speed, celsius, celsius - previous_);
        // Nothing is written before the first tick, so the first tick writes (inferred).
        if (speed == state.speed && state.written) continue;
        smc.writeTarget(fan, speed);
        state.speed = speed;
        state.written = true;
    }
    // Updated only after the loop, so that every fan sees the same change.
    previous_ = celsius;
    lastTick_ = smc.now();
    ticked_ = true;
}

void SteppedQuadratic::stop(SimulatedSmc &smc) {
    for (size_t fan = 0; fan < fans_.size(); ++fan) smc.writeForced(static_cast<int>(fan), false);
}

}  // namespace orvex::fanquality
