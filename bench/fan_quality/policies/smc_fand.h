// smc-fand's own decisions on a simulated Mac: its plan fitted to the
// machine by the daemon's own functions (fand/machine_plan.h), one
// FanControl per fan deciding from the readings of the fan's sensors at the
// plan's interval, and the daemon's way of writing what it decides and of
// giving fans back. This adapter only reads and writes; every decision is
// FanControl's, so a change to the daemon's decisions shows in the results.
// As the daemon does in method minimum, a held fan found in forced mode is
// put in automatic after each decision, and one forced at start is forced
// again at the stop.
//
// The sleep test is the daemon's (fand/sleep_detector.h) on the simulated
// clocks: the daemon waits its interval on the monotonic clock, which a
// sleep stops, so a decision that comes more than two intervals of
// simulated time after the last is after a sleep, and every fan is written
// again, as the daemon does.
//
// Left out, as the simulated Mac gives them no occasion: the read-back (the
// SMC keeps what is written), the machine rules (none of the simulated machines has one), and the state
// file. A recorded target is not written back at the stop (the simulated
// SMC offers no F%dTg to read; with forced mode off it is not used).
#pragma once

#include <string>
#include <vector>

#include "config.h"
#include "fan_control.h"
#include "policy.h"
#include "sleep_detector.h"

namespace orvex::fanquality {

class SmcFand : public Policy {
public:
    // `plan` as fand::parseConfig made it; `catalogKeys` the sensor
    // catalog's priority-1 keys, for a plan for every fan.
    SmcFand(std::string name, fand::Plan plan, std::vector<std::string> catalogKeys);

    std::string name() const override { return name_; }
    bool isSmcFand() const override { return true; }
    // The first decision at start, as the daemon's; then the plan's interval.
    double nextPause() const override { return decided_ ? plan_.interval : 0; }
    void start(SimulatedSmc &smc) override;
    void decide(SimulatedSmc &smc) override;
    void stop(SimulatedSmc &smc) override;

    // The plan as fitted to the machine at start.
    const fand::Plan &fitted() const { return fitted_; }
    // Why the daemon would not start on this machine (it then writes
    // nothing, and the SMC is alone); empty when it runs.
    const std::string &refusal() const { return refusal_; }

private:
    struct Fan {
        fand::FanPlan plan;
        double mn0;  // F%dMn as read at start, given back
        fand::FanControl control;
        bool forcedOn = false, touched = false;
        bool forcedAtStart = false;  // method minimum: its forced mode, given back
    };

    void giveBack(SimulatedSmc &smc, Fan &fan) const;

    std::string name_;
    fand::Plan plan_, fitted_;
    std::vector<std::string> catalogKeys_;
    std::vector<Fan> fans_;
    std::string refusal_;
    bool decided_ = false;
    fand::ClockReading clocks_;  // at the last decision: simulated time, and the monotonic clock
};

// "every fan, priority-1 sensors, minimum method" or "fans 0 and 1, own
// sensors and curves, target method": what `plan` controls and how.
std::string planSummary(const fand::Plan &plan);

}  // namespace orvex::fanquality
