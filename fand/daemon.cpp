#include "daemon.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "fan_control.h"
#include "give_back.h"
#include "say.h"
#include "sleep_detector.h"
#include "state_file.h"

namespace orvex::fand {
namespace {

using Clock = std::chrono::steady_clock;

struct ControlledFan {
    FanPlan plan;
    FanLimits limits;
    FanControl control;
    FanRecord record;
    FanStatus status;
    bool forcedOn = false;  // method target: forced mode set since taken up
    bool failing = false;   // the last write failed (said once)
    // A write to it succeeded: it is given back at the end. A write the SMC
    // refused is taken as not done.
    bool touched = false;
};

std::string joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
}

// Reads the limits of every fan of the plan, or says why not. A stop asked
// for meanwhile (a slow driver takes a while over each fan) leaves `stopped`
// set and the rest unread.
std::optional<std::vector<ControlledFan>> takeLimits(FanKeys &keys, const Plan &plan, StopRequests &stop,
                                                     bool &stopped) {
    std::vector<ControlledFan> fans;
    for (const FanPlan &fanPlan : plan.fans) {
        if ((stopped = stop.requested())) return std::nullopt;
        LimitsProblem problem;
        std::optional<FanLimits> limits = keys.limits(fanPlan.index, problem);
        if (limits && plan.method == Method::target) {
            if (limits->forcedBy == ForcedBy::none)
                problem.why = "no forced mode (neither " + fanKey(fanPlan.index, smc::kFanMode) + " nor \"" +
                              smc::kManualBitsKey.text + "\") for method target";
            else if (limits->target.size == 0)
                problem.why = "no " + fanKey(fanPlan.index, smc::kFanTarget) + " for method target";
            if (!problem.why.empty()) limits.reset();
        }
        FanRecord record;
        if (limits) record = {fanPlan.index, plan.method, limits->minimum, limits->forcedBy};
        // What method target changes, to be given back as it was.
        if (limits && plan.method == Method::target) {
            record.target = limits->target;
            problem.why = keys.readValue(modeKey(fanPlan.index, limits->forcedBy), record.mode);
            if (!problem.why.empty()) limits.reset();
        }
        if (!limits) {
            say("fan " + std::to_string(fanPlan.index) + ": " + problem.why +
                (problem.leaveFan ? ": left to the SMC" : ""));
            if (problem.leaveFan) continue;
            return std::nullopt;
        }
        FanStatus status;
        status.index = fanPlan.index;
        status.method = plan.method;
        fans.push_back({fanPlan, *limits, FanControl(fanPlan, limits->minimumRpm, limits->maximumRpm), record, status});
    }
    if (fans.empty() && !plan.fans.empty()) {
        say("no fan is left to control");
        return std::nullopt;
    }
    return fans;
}

// Writes one fan's speed the plan's way; an empty string or the problem.
std::string setSpeed(FanKeys &keys, ControlledFan &fan, Method method, int rpm) {
    if (method == Method::target && !fan.forcedOn) {
        if (std::string problem = keys.setForced(fan.plan.index, fan.limits.forcedBy, true); !problem.empty())
            return problem;
        fan.forcedOn = fan.touched = true;
    }
    std::string problem = keys.writeSpeed(method == Method::minimum ? fan.limits.minimum : fan.limits.target, rpm);
    fan.touched = fan.touched || problem.empty();
    return problem;
}

class Run {
public:
    Run(FanKeys &keys, const RunSettings &settings, std::vector<ControlledFan> fans)
        : keys_(keys), settings_(settings), fans_(std::move(fans)) {}

    // One decision for every fan, abandoned when a stop is asked for. False
    // when a write failed and `strict` (the first decision) says to end.
    bool decide(StopRequests &stop, bool strict) {
        if (sleep_.sleptSinceLast(settings_.plan.interval)) {
            say("the machine slept: every fan is written again");
            for (ControlledFan &fan : fans_) {
                fan.control.forget();
                fan.forcedOn = false;
            }
        }
        for (ControlledFan &fan : fans_) {
            std::vector<Reading> readings;
            // A slow driver may take a while over each read: a stop is
            // looked for before every one.
            for (const std::string &key : fan.plan.sensors) {
                if (stop.requested()) return true;
                readings.push_back({key, keys_.temperature(key)});
            }
            noteReadings(fan.status, readings);
            Decision decision = fan.control.decide(readings);
            if (decision.kind == Decision::Kind::handBack) handBack(fan);
            if (decision.kind == Decision::Kind::set && !set(fan, decision) && strict) return false;
            if (!stop.requested()) noteActualSpeed(fan);
        }
        ++decisions_;
        return true;
    }

    // The status as the last decision left it.
    DaemonStatus status() const {
        DaemonStatus status;
        for (const ControlledFan &fan : fans_) status.fans.push_back(fan.status);
        status.decisions = decisions_;
        return status;
    }

    // Every controlled fan, or only those written to.
    std::vector<FanRecord> records(bool onlyTouched = false) const {
        std::vector<FanRecord> records;
        for (const ControlledFan &fan : fans_)
            if (!onlyTouched || fan.touched) records.push_back(fan.record);
        return records;
    }

private:
    void handBack(ControlledFan &fan) {
        const std::string name = "fan " + std::to_string(fan.plan.index);
        std::string problem = settings_.dryRun || !fan.touched ? "" : giveBack(keys_, fan.record);
        fan.forcedOn = false;
        fan.touched = !problem.empty();
        fan.status.state = FanStatus::State::handedBack;
        fan.status.why = "no usable reading";
        fan.status.heldRpm.reset();
        say(name + ": no usable reading from " + joined(fan.plan.sensors) + " for " +
            std::to_string(kDecisionsBeforeHandBack) + " decisions: handed back to the SMC" +
            (problem.empty() ? "" : ", but " + problem));
    }

    bool set(ControlledFan &fan, const Decision &decision) {
        const std::string name = "fan " + std::to_string(fan.plan.index);
        std::string problem = settings_.dryRun ? "" : setSpeed(keys_, fan, settings_.plan.method, decision.rpm);
        // A driver that sets only targets refuses every minimum: the method cannot work.
        if (!problem.empty() && settings_.plan.method == Method::minimum && keys_.lastWriteRefused()) {
            onlyTargets_ = true;
            return false;
        }
        if (!problem.empty()) {
            if (!fan.failing) say(name + ": " + problem);
            fan.failing = true;
            fan.control.forget();
            return false;
        }
        if (fan.failing) say(name + ": written again");
        fan.failing = false;
        fan.control.wrote(decision.rpm);
        fan.status.state = FanStatus::State::held;
        fan.status.why.clear();
        fan.status.heldRpm = decision.rpm;
        if (decision.takenUp) say(name + ": " + decision.key + " reads again: taken up from the SMC");
        if (settings_.verbose) {
            std::printf("%s: %d rpm (%s %.1f °C)\n", name.c_str(), decision.rpm, decision.key.c_str(),
                        decision.celsius);
            std::fflush(stdout);
        }
        return true;
    }

    // The fan's own speed after the decision: one read a fan, none kept when it fails.
    void noteActualSpeed(ControlledFan &fan) { fan.status.actualRpm = keys_.actualSpeed(fan.plan.index); }

    // The hottest usable reading drives the fan; the others that failed are counted.
    static void noteReadings(FanStatus &status, const std::vector<Reading> &readings) {
        const Reading *hottest = nullptr;
        for (const Reading &reading : readings) {
            if (!isUsable(reading))
                ++status.badReadings;
            else if (!hottest || *reading.celsius > *hottest->celsius)
                hottest = &reading;
        }
        status.sensor = hottest ? hottest->key : "";
        status.celsius = hottest ? hottest->celsius : std::nullopt;
    }

public:
    // Whether a minimum was refused as not writable: the driver sets only targets.
    bool onlyTargets() const { return onlyTargets_; }

private:
    FanKeys &keys_;
    const RunSettings &settings_;
    std::vector<ControlledFan> fans_;
    SleepDetector sleep_;
    long decisions_ = 0;
    bool onlyTargets_ = false;
};

// Waits out the rest of the interval begun at `began`, pinging the watchdog
// at least twice within its time; true when a stop was asked for.
bool waitForNext(StopRequests &stop, const Notifier &notifier, Clock::time_point began, double interval) {
    const auto next = began + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    for (;;) {
        const double left = std::chrono::duration<double>(next - Clock::now()).count();
        if (left <= 0) return stop.requested();
        const double slice = notifier.watchdogSeconds() > 0 ? std::min(left, notifier.watchdogSeconds() / 2) : left;
        if (stop.waitFor(slice)) return true;
        notifier.watchdog();
    }
}

constexpr int kConfigurationError = 2;

}  // namespace

int runDaemon(FanKeys &keys, const RunSettings &settings, StopRequests &stop, const Notifier &notifier) {
    bool stopped = false;
    std::optional<std::vector<ControlledFan>> fans = takeLimits(keys, settings.plan, stop, stopped);
    if (!fans) return stopped ? 0 : 1;
    Run run(keys, settings, std::move(*fans));
    std::vector<FanRecord> records = run.records();
    records.insert(records.end(), settings.carried.begin(), settings.carried.end());
    if (settings.dryRun) {
        say("dry run: nothing is written");
    } else if (std::string error = saveState(settings.statePath, records); !error.empty()) {
        say(error);
        return 1;
    }

    auto giveEverythingBack = [&]() {
        if (settings.dryRun) return 0;
        std::vector<std::string> problems = giveBackAll(keys, run.records(true));
        for (const std::string &problem : problems) say("cannot give back " + problem);
        if (!problems.empty()) {
            say("the state file " + settings.statePath + " is kept: smc-fand --restore tries again");
            return 1;
        }
        const std::string error = settings.carried.empty() ? removeState(settings.statePath)
                                                           : saveState(settings.statePath, settings.carried);
        if (!error.empty()) {
            say(error);
            return 1;
        }
        return 0;
    };

    bool first = true;
    for (;;) {
        const Clock::time_point began = Clock::now();
        if (!run.decide(stop, first)) {
            giveEverythingBack();
            if (!run.onlyTargets()) return 1;
            say("this machine's driver sets only fan targets, so method \"minimum\" cannot work here: set method = "
                "\"target\" (with the macsmc_hwmon module parameter fan_control on)");
            return kConfigurationError;
        }
        if (settings.listener) settings.listener(run.status());
        if (first) notifier.ready();
        first = false;
        notifier.watchdog();
        if (waitForNext(stop, notifier, began, settings.plan.interval)) break;
    }
    notifier.stopping();
    return giveEverythingBack();
}

}  // namespace orvex::fand
