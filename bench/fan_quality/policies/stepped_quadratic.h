// Stepped quadratic curves with direction hysteresis, in forced mode: a
// rising temperature lifts each fan to a quadratic curve from 66 °C, a
// falling one caps it under another quadratic curve from 86 °C down to
// 63 °C, and between the two the speed stays. The input is the hottest CPU
// die reading in whole °C, each second; the first decision 2 s after start.
// The timer's slack (up to 1 s more) is left out: every poll is 1 s
// (inferred: the slack is the system's, not the policy's).
#pragma once

#include <vector>

#include "policy.h"

namespace orvex::fanquality {

// One fan's two curves, from its minimum m and maximum X (each clamped to
// [500, 6500] rpm), computed once.
class SteppedCurves {
public:
    static constexpr int kLow = 63, kHigh = 66, kFull = 86;  // L, H, M (°C)
    static constexpr double kLeast = 500, kMost = 6500;      // rpm

    SteppedCurves(double minimum, double maximum);

    // ceil(m + tri(T - H) * step_up), for H < T < M.
    int rising(int celsius) const;
    // floor(X - tri(M - T) * step_down), for L < T < M.
    int fallingCap(int celsius) const;
    // The speed after a tick at `celsius` that changed by `change` since the
    // last, from `speed`: X at M or above, m at L or below, the rising curve
    // (never lower) on a rise, the falling cap (never higher) on a fall, else
    // unchanged.
    int next(int speed, int celsius, int change) const;

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }

private:
    int minimum_, maximum_;
    double stepUp_, stepDown_;
};

class SteppedQuadratic : public Policy {
public:
    static constexpr double kFirstDecision = 2, kPoll = 1;  // s

    std::string name() const override { return "stepped quadratic curves with direction hysteresis, forced"; }
    double nextPause() const override { return ticked_ ? kPoll : kFirstDecision; }
    void start(SimulatedSmc &smc) override;
    void decide(SimulatedSmc &smc) override;
    void stop(SimulatedSmc &smc) override;

private:
    struct FanState {
        SteppedCurves curves;
        int speed;  // the last written (the minimum before the first write)
        bool written = false;
    };
    std::vector<FanState> fans_;
    int previous_ = 0;     // the temperature of the last tick (none yet: 0, so the first tick rises, inferred)
    double lastTick_ = 0;  // when the last tick was
    bool ticked_ = false;
};

}  // namespace orvex::fanquality
