/*
 * Runs the daemon's plan against the simulated SMC. Starting fits a copy of the plan to the
 * machine and builds one controller for each usable fan; each decision feeds a controller its
 * sensors' readings and writes, keeps or gives back accordingly. Two flags per fan carry the state
 * between calls: whether something of ours is written there, and whether forced mode has been set.
 * A refused start leaves no fans, so later decisions and the stop write nothing.
 */
#include "smc_fand.h"

#include <algorithm>

#include "fan_keys.h"
#include "fan_limits.h"
#include "machine_plan.h"

namespace orvex::fanquality {
namespace {

// The simulated Mac's keys as the daemon's fitting asks for them: its
// temperature keys, and F%dMn and F%dMx of each of its fans.
fand::MachineKeys keysOf(const SimulatedSmc &smc) {
    // Both functions hold a reference to the simulated SMC, so the result must not outlive it.
    return {[&smc](const std::string &key) {
                const std::vector<std::string> keys = smc.temperatureKeys();
                if (std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
                for (int fan = 0; fan < smc.fanCount(); ++fan)
                    if (key == fand::fanKey(fan, smc::kFanMinimum) || key == fand::fanKey(fan, smc::kFanMaximum))
                        return true;
                return false;
            },
            [&smc]() { return smc.fanCount(); }};
}

// Three fans read "fans 0, 1 and 2", a single one "fan 0".
std::string listed(const std::vector<fand::FanPlan> &fans) {
    std::string text = fans.size() == 1 ? "fan " : "fans ";
    for (size_t i = 0; i < fans.size(); ++i)
        text += (i == 0 ? "" : i + 1 == fans.size() ? " and " : ", ") + std::to_string(fans[i].index);
    return text;
}

}  // namespace

std::string planSummary(const fand::Plan &plan) {
    const std::string fans =
        plan.everyFan ? "every fan, priority-1 sensors" : listed(plan.fans) + ", own sensors and curves";
    return fans + ", " + fand::methodName(plan.method) + " method";
}

SmcFand::SmcFand(std::string name, fand::Plan plan, std::vector<std::string> catalogKeys)
    : name_(std::move(name)), plan_(std::move(plan)), catalogKeys_(std::move(catalogKeys)) {}

void SmcFand::start(SimulatedSmc &smc) {
    fans_.clear();
    refusal_.clear();
    decided_ = false;
    clocks_ = {smc.now(), 0};
    // Fitting changes the plan, so it works on a copy; the original stays as it was for another
    // start, perhaps on a different machine.
    fitted_ = plan_;
    if (fitted_.everyFan)
        fand::fillEveryFan(fitted_, keysOf(smc), catalogKeys_, refusal_);
    else
        refusal_ = fand::fitToMachine(fitted_, keysOf(smc)).error;
    if (!refusal_.empty()) return;
    // The fans' limits as the daemon takes them: F%dMn and F%dMx in whole
    // rpm; a fan with limits no fan has is left to the SMC.
    for (const fand::FanPlan &fanPlan : fitted_.fans) {
        // Read before anything is written, so this is the minimum to give back. It keeps its
        // fraction, while the controller gets whole rpm.
        const double mn0 = smc.fanMinimum(fanPlan.index), maximum = smc.fanMaximum(fanPlan.index);
        if (!fand::unusableLimits(mn0, maximum).empty()) continue;
        fans_.push_back(
            {fanPlan, mn0,
             fand::FanControl(fanPlan, static_cast<int>(mn0), static_cast<int>(maximum), fitted_.interval)});
        // Only recorded for method minimum; method target ends with forced mode off whatever it
        // was before.
        fans_.back().forcedAtStart = fitted_.method == fand::Method::minimum && smc.fanForced(fanPlan.index);
    }
    if (fans_.empty()) refusal_ = "no fan is left to control";
}

void SmcFand::decide(SimulatedSmc &smc) {
    // The simulated monotonic clock moves one interval per decision however much simulated time
    // went by. With an interval of 5 s and decisions at 100 s and 400 s, the clocks advance by 300
    // s and 5 s, and that gap is what shows a sleep.
    const fand::ClockReading now{smc.now(), clocks_.monotonic + (decided_ ? plan_.interval : 0)};
    if (decided_ && fand::sleptBetween(clocks_, now, plan_.interval))
        for (Fan &fan : fans_) {
            fan.control.forget();
            // Makes the next target write set forced mode again first.
            fan.forcedOn = false;
        }
    clocks_ = now;
    decided_ = true;
    for (Fan &fan : fans_) {
        std::vector<fand::Reading> readings;
        for (const std::string &key : fan.plan.sensors) readings.push_back({key, smc.temperature(key)});
        const fand::Decision decision = fan.control.decide(readings);
        if (decision.kind == fand::Decision::Kind::handBack) {
            // A fan never written, or already given back, needs no write.
            if (fan.touched) giveBack(smc, fan);
            continue;
        }
        if (decision.kind != fand::Decision::Kind::set) continue;
        if (fitted_.method == fand::Method::minimum) {
            smc.writeMinimum(fan.plan.index, decision.rpm);
        } else {
            // Forced mode is written once, ahead of the first target, and not repeated with each
            // new speed.
            if (!fan.forcedOn) smc.writeForced(fan.plan.index, true);
            fan.forcedOn = true;
            smc.writeTarget(fan.plan.index, decision.rpm);
        }
        fan.touched = true;
        fan.control.wrote(decision.rpm);
    }
    // A loop of its own, because the one above skips fans whose speed is merely kept, and those
    // have to be checked for forced mode too.
    for (Fan &fan : fans_)
        if (fitted_.method == fand::Method::minimum && fan.touched && smc.fanForced(fan.plan.index))
            smc.writeForced(fan.plan.index, false);
}

// As fand/give_back.h: for method target forced mode off, for method
// minimum forced mode on if it was so at start, then the minimum's original
// (Mn0).
void SmcFand::giveBack(SimulatedSmc &smc, Fan &fan) const {
    if (fitted_.method == fand::Method::target) smc.writeForced(fan.plan.index, false);
    // Set only under method minimum, so this and the write above never both happen.
    if (fan.forcedAtStart) smc.writeForced(fan.plan.index, true);
    smc.writeMinimum(fan.plan.index, fan.mn0);
    // Cleared so that the stop does not give the fan back twice, and so that a later target forces
    // it again.
    fan.forcedOn = fan.touched = false;
}

void SmcFand::stop(SimulatedSmc &smc) {
    for (Fan &fan : fans_)
        if (fan.touched) giveBack(smc, fan);
}

}  // namespace orvex::fanquality
