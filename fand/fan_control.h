// One fan's decisions: the hottest usable reading through the hysteresis
// and the curve to a speed within [Mn0, Mx], approached from the last one
// written no faster than the plan's rise and fall rates allow (so the fan
// moves in steps too small to hear), but for the curve's top, the fan's
// maximum, which is written at once; a write only when the speed is at least
// 50 rpm from the last one written; the fan handed back to the SMC
// after 3 decisions without a usable reading, and taken up again when one
// returns. It decides only; the daemon does the writing, and writes a kept
// speed again when its read-back shows it no longer held (read_back.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "curve.h"

namespace orvex::fand {

inline constexpr int kLeastChange = 50;  // rpm
inline constexpr int kDecisionsBeforeHandBack = 3;
// Readings at or beyond these are taken for faults, not temperatures.
inline constexpr double kLowestUsable = 0.0, kHighestUsable = 130.0;

struct Reading {
    std::string key;
    std::optional<double> celsius;  // nothing when the read failed
};

bool isUsable(const Reading &reading);

struct Decision {
    enum class Kind { keep, set, handBack } kind = Kind::keep;
    int rpm = 0;      // set: the speed to write
    std::string key;  // set: the reading that drove it
    double celsius = 0;
    bool takenUp = false;  // set: the first after a hand-back
};

class FanControl {
public:
    // `interval`: seconds between two decisions, for the rates.
    FanControl(const FanPlan &plan, int minimumRpm, int maximumRpm, double interval);

    Decision decide(const std::vector<Reading> &readings);
    // The speed decided was written (or, in a dry run, would have been).
    void wrote(int rpm) { lastWritten_ = rpm; }
    // Nothing counts as written: the next decision writes whatever it wants
    // (after a failed write, or when the machine slept and the SMC forgot).
    void forget() { lastWritten_.reset(); }
    bool handedBack() const { return handedBack_; }
    // Decides by `plan`'s curve, hysteresis and rates at `interval` from now
    // on (a reload), keeping what was written, the temperature held and the
    // count of bad decisions.
    void follow(const FanPlan &plan, double interval);

    int minimumRpm() const { return minimum_; }
    int maximumRpm() const { return maximum_; }

private:
    // `wanted` as far as the rates let the speed move from the last written.
    int limited(int wanted) const;

    Curve curve_;
    Hysteresis hysteresis_;
    double riseStep_ = 0, fallStep_ = 0;  // rpm per decision, 0: no limit
    int minimum_, maximum_;
    std::optional<int> lastWritten_;
    int withoutReading_ = 0;
    bool handedBack_ = false;
};

}  // namespace orvex::fand
