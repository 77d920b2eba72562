#include "daemon.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "control_loss.h"
#include "fan_control.h"
#include "give_back.h"
#include "heartbeat.h"
#include "plan_change.h"
#include "plan_source.h"
#include "read_back.h"
#include "say.h"
#include "sleep_detector.h"
#include "state_file.h"

namespace orvex::fand {
namespace {

using Clock = std::chrono::steady_clock;

// Ends the line of a refused reload.
constexpr const char *kNotReloaded = "; not reloaded: the running configuration stays";

struct ControlledFan {
    FanPlan plan;
    FanLimits limits;
    FanControl control;
    FanRecord record;
    FanStatus status;
    bool forcedOn = false;  // method target: forced mode set since taken up
    // Method minimum: the mode read at start, so a fan found forced (where
    // its minimum does nothing) may be put in automatic and given back as it was.
    bool modeKnown = false;
    bool failing = false;  // the last write failed (said once)
    // A write to it succeeded: it is given back at the end. A write the SMC
    // refused is taken as not done.
    bool touched = false;
    ControlLoss loss{};
    bool readBackFailing = false;  // the last read-back failed (said once)
    long verifiedIn = -1;          // the decision whose read-back last showed it held
};

std::string joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
}

// Reads one fan's limits for `method`, making it a fan to control, or says
// why not; `left` is set when the fan is left to the SMC and the others go on.
std::optional<ControlledFan> takeFan(FanKeys &keys, const FanPlan &fanPlan, Method method, double interval,
                                     bool &left) {
    LimitsProblem problem;
    std::optional<FanLimits> limits = keys.limits(fanPlan.index, problem);
    if (limits && method == Method::target) {
        if (limits->forcedBy == ForcedBy::none)
            problem.why = "no forced mode (neither " + fanKey(fanPlan.index, smc::kFanMode) + " nor \"" +
                          smc::kManualBitsKey.text + "\") for method target";
        else if (limits->target.size == 0)
            problem.why = "no " + fanKey(fanPlan.index, smc::kFanTarget) + " for method target";
        if (!problem.why.empty()) limits.reset();
    }
    FanRecord record;
    if (limits) record = {fanPlan.index, method, limits->minimum, limits->forcedBy};
    // Method minimum keeps the mode only of a fan forced at start; one whose
    // mode does not read is driven all the same, its mode left alone.
    bool modeKnown = false;
    if (limits && method == Method::minimum && limits->forcedBy != ForcedBy::none) {
        SMCValue mode{};
        if (keys.readValue(modeKey(fanPlan.index, limits->forcedBy), mode).empty()) {
            const std::optional<bool> forced = forcedIn(mode, fanPlan.index, limits->forcedBy);
            modeKnown = forced.has_value();
            if (forced == true) record.mode = mode;
        }
    }
    // What method target changes, to be given back as it was.
    if (limits && method == Method::target) {
        record.target = limits->target;
        problem.why = keys.readValue(modeKey(fanPlan.index, limits->forcedBy), record.mode);
        if (!problem.why.empty()) limits.reset();
    }
    if (!limits) {
        say("fan " + std::to_string(fanPlan.index) + ": " + problem.why +
            (problem.leaveFan ? ": left to the SMC" : ""));
        left = problem.leaveFan;
        return std::nullopt;
    }
    FanStatus status;
    status.index = fanPlan.index;
    status.method = method;
    ControlledFan fan{fanPlan, *limits, FanControl(fanPlan, limits->minimumRpm, limits->maximumRpm, interval), record,
                      status};
    fan.modeKnown = modeKnown;
    return fan;
}

// Reads the limits of every fan of the plan, or says why not. A stop asked
// for meanwhile (a slow driver takes a while over each fan) leaves `stopped`
// set and the rest unread.
std::optional<std::vector<ControlledFan>> takeLimits(FanKeys &keys, const Plan &plan, StopRequests &stop,
                                                     bool &stopped) {
    std::vector<ControlledFan> fans;
    for (const FanPlan &fanPlan : plan.fans) {
        if ((stopped = stop.requested())) return std::nullopt;
        bool left = false;
        std::optional<ControlledFan> fan = takeFan(keys, fanPlan, plan.method, plan.interval, left);
        if (fan)
            fans.push_back(std::move(*fan));
        else if (!left)
            return std::nullopt;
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
    Run(FanKeys &keys, const RunSettings &settings, std::vector<ControlledFan> fans, Heartbeat &heartbeat)
        : keys_(keys), settings_(settings), plan_(settings.plan), fans_(std::move(fans)), heartbeat_(heartbeat) {}

    // One decision for every fan, abandoned when a stop is asked for. False
    // when a write failed and `strict` (the first decision) says to end.
    bool decide(StopRequests &stop, bool strict) {
        if (sleep_.sleptSinceLast(plan_.interval)) {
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
                if (!goOn(stop)) return true;
                readings.push_back({key, keys_.temperature(key)});
            }
            noteReadings(fan.status, readings);
            Decision decision = fan.control.decide(readings);
            if (fan.loss.handedBack()) {
                tryAgain(fan, decision);
                continue;
            }
            if (decision.kind == Decision::Kind::handBack) handBack(fan);
            if (decision.kind == Decision::Kind::set && !set(fan, decision) && strict) return false;
            if (decision.kind == Decision::Kind::keep) {
                if (!goOn(stop)) return true;
                checkHeld(fan);
            }
            if (goOn(stop)) releaseForced(fan);
            if (goOn(stop)) noteActualSpeed(fan);
        }
        noteVerifiedDecision();
        ++decisions_;
        return true;
    }

    // The status as the last decision left it.
    DaemonStatus status() const {
        DaemonStatus status;
        for (const ControlledFan &fan : fans_) status.fans.push_back(fan.status);
        status.decisions = decisions_;
        status.lastVerifiedDecision = lastVerifiedDecision_;
        return status;
    }

    // Every controlled fan, or only those written to.
    std::vector<FanRecord> records(bool onlyTouched = false) const {
        std::vector<FanRecord> records;
        for (const ControlledFan &fan : fans_)
            if (!onlyTouched || fan.touched) records.push_back(fan.record);
        return records;
    }

    // The records of fans a reload could not give back, tried again at the stop.
    const std::vector<FanRecord> &unreturned() const { return unreturned_; }
    // Seconds between decisions, as the running plan has it.
    double interval() const { return plan_.interval; }

    // Takes up `next` (fitted to the machine) in place of the running plan,
    // as changeTo (plan_change.h) says: the fans it does not keep given back
    // at once, those it takes up read and recorded in the state file before
    // their first write, the kept ones deciding by their new plan from the
    // next decision on. A stop asked for meanwhile leaves the fans not yet
    // taken up to the SMC.
    void reload(const Plan &next, StopRequests &stop) {
        std::vector<FanRecord> kept = settings_.carried;
        kept.insert(kept.end(), unreturned_.begin(), unreturned_.end());
        if (std::string conflict = keptConflict(next, kept, settings_.statePath); !conflict.empty()) {
            say(conflict + kNotReloaded);
            return;
        }
        std::vector<int> controlled, gaveBack, tookUp;
        for (const ControlledFan &fan : fans_) controlled.push_back(fan.plan.index);
        const PlanChange change = changeTo(next, controlled, plan_.method);
        std::vector<ControlledFan> running = std::move(fans_);
        fans_.clear();
        for (ControlledFan &fan : running)
            if (std::count(change.giveBack.begin(), change.giveBack.end(), fan.plan.index)) {
                giveBackDropped(fan);
                gaveBack.push_back(fan.plan.index);
            }
        for (size_t i = 0; i < next.fans.size(); ++i) {
            const FanPlan &fanPlan = next.fans[i];
            if (change.kept[i]) {
                auto fan = std::find_if(running.begin(), running.end(),
                                        [&](const ControlledFan &f) { return f.plan.index == fanPlan.index; });
                fan->plan = fanPlan;
                fan->control.follow(fanPlan, next.interval);
                fans_.push_back(std::move(*fan));
                continue;
            }
            if (stop.requested()) continue;  // left to the SMC
            // A fan this reload could not give back is not taken up again.
            Plan one = next;
            one.fans = {fanPlan};
            if (std::string conflict = keptConflict(one, unreturned_, settings_.statePath); !conflict.empty()) {
                say(conflict);
                continue;
            }
            bool left = false;
            if (std::optional<ControlledFan> fan = takeFan(keys_, fanPlan, next.method, next.interval, left)) {
                fans_.push_back(std::move(*fan));
                tookUp.push_back(fanPlan.index);
            }
        }
        plan_ = next;
        // Recorded before the first write to them; without the record they are not taken up.
        std::vector<FanRecord> records = this->records();
        records.insert(records.end(), settings_.carried.begin(), settings_.carried.end());
        records.insert(records.end(), unreturned_.begin(), unreturned_.end());
        if (std::string error = settings_.dryRun ? "" : saveState(settings_.statePath, records); !error.empty()) {
            say(error);
            std::erase_if(fans_, [&](const ControlledFan &fan) {
                return std::count(tookUp.begin(), tookUp.end(), fan.plan.index) > 0;
            });
            tookUp.clear();
        }
        controlled.clear();
        for (const ControlledFan &fan : fans_) controlled.push_back(fan.plan.index);
        say(reloadedLine(next, controlled, gaveBack, tookUp));
    }

private:
    // Gives back a fan a reload does not keep; one that cannot be given back
    // keeps its record in the state file, tried again at the stop.
    void giveBackDropped(ControlledFan &fan) {
        if (settings_.dryRun || !fan.touched) return;
        if (std::string problem = giveBack(keys_, fan.record); !problem.empty()) {
            say("cannot give back " + problem);
            unreturned_.push_back(fan.record);
        }
    }

    // Gives the fan back to the SMC for `why`; the problem, or an empty string.
    std::string release(ControlledFan &fan, const char *why) {
        std::string problem = settings_.dryRun || !fan.touched ? "" : giveBack(keys_, fan.record);
        fan.forcedOn = false;
        fan.touched = !problem.empty();
        fan.status.state = FanStatus::State::handedBack;
        fan.status.why = why;
        fan.status.heldRpm.reset();
        return problem;
    }

    void handBack(ControlledFan &fan) {
        const std::string name = "fan " + std::to_string(fan.plan.index);
        fan.loss.reset();
        std::string problem = release(fan, "no usable reading");
        say(name + ": no usable reading from " + joined(fan.plan.sensors) + " for " +
            std::to_string(kDecisionsBeforeHandBack) + " decisions: handed back to the SMC" +
            (problem.empty() ? "" : ", but " + problem));
    }

    bool set(ControlledFan &fan, const Decision &decision) {
        const std::string name = "fan " + std::to_string(fan.plan.index);
        std::string problem = settings_.dryRun ? "" : setSpeed(keys_, fan, plan_.method, decision.rpm);
        // A driver that sets only targets refuses every minimum: the method cannot work.
        if (!problem.empty() && plan_.method == Method::minimum && keys_.lastWriteRefused()) {
            onlyTargets_ = true;
            return false;
        }
        if (!problem.empty()) {
            writeFailed(fan, problem);
            return false;
        }
        if (fan.failing) say(name + ": written again");
        fan.failing = false;
        fan.control.wrote(decision.rpm);
        fan.status.state = FanStatus::State::held;
        fan.status.why.clear();
        fan.status.heldRpm = decision.rpm;
        if (!checkHeld(fan)) return true;
        if (decision.takenUp) say(name + ": " + decision.key + " reads again: taken up from the SMC");
        sayWritten(name, decision);
        return true;
    }

    // With --verbose, a line on standard output for every speed written.
    void sayWritten(const std::string &name, const Decision &decision) const {
        if (!settings_.verbose) return;
        std::printf("%s: %d rpm (%s %.1f °C)\n", name.c_str(), decision.rpm, decision.key.c_str(), decision.celsius);
        std::fflush(stdout);
    }

    // A write failed: said once, and nothing counts as written.
    static void writeFailed(ControlledFan &fan, const std::string &problem) {
        if (!fan.failing) say("fan " + std::to_string(fan.plan.index) + ": " + problem);
        fan.failing = true;
        fan.control.forget();
    }

    // Between two device calls: the loop is alive; false when a stop was asked for.
    bool goOn(StopRequests &stop) {
        heartbeat_.beat();
        return !stop.requested();
    }

    double monotonic() const { return settings_.clocks.read().monotonic; }

    ReadBack readBackOf(const ControlledFan &fan, int rpm) {
        return readBack(keys_, fan.plan.index, plan_.method, fan.limits, rpm);
    }

    void noteVerified(ControlledFan &fan) {
        fan.status.verified = settings_.clocks.wall();
        fan.verifiedIn = decisions_;
    }

    // Whether a read-back failed, said once for a run of failures; false for a failure.
    static bool noteReadBack(ControlledFan &fan, const ReadBack &back) {
        const std::string name = "fan " + std::to_string(fan.plan.index);
        const bool failed = back.result == ReadBack::Result::failed;
        if (failed && !fan.readBackFailing) say(name + ": " + back.text);
        if (!failed && fan.readBackFailing) say(name + ": read back again");
        fan.readBackFailing = failed;
        return !failed;
    }

    // Reads back what a held fan holds: a loss is said, counted and written
    // again at once, or, the fifth in a row, hands the fan back to the SMC
    // (false then). Nothing in a dry run, or while its last write failed.
    bool checkHeld(ControlledFan &fan) {
        if (settings_.dryRun || !settings_.readBack || fan.failing || fan.status.state != FanStatus::State::held)
            return true;
        const std::string name = "fan " + std::to_string(fan.plan.index);
        const int rpm = *fan.status.heldRpm;
        ReadBack back = readBackOf(fan, rpm);
        if (!noteReadBack(fan, back)) return true;
        if (back.result == ReadBack::Result::held) {
            fan.loss.held();
            noteVerified(fan);
            return true;
        }
        ++fan.status.losses;
        if (fan.loss.lost(monotonic())) {
            fan.control.forget();
            std::string problem = release(fan, "control lost");
            say(name + ": " + back.text + ": control lost " + std::to_string(kLossesBeforeHandBack) +
                " decisions in a row: handed back to the SMC, tried again once a minute" +
                (problem.empty() ? "" : ", but " + problem));
            return false;
        }
        say(name + ": " + back.text + ": written again");
        if (back.modeLost) fan.forcedOn = false;
        if (std::string problem = setSpeed(keys_, fan, plan_.method, rpm); !problem.empty()) {
            writeFailed(fan, problem);
            return true;
        }
        ReadBack again = readBackOf(fan, rpm);
        if (noteReadBack(fan, again) && again.result == ReadBack::Result::held) noteVerified(fan);
        return true;
    }

    // A fan handed back for lost control, once its minute is up, at a
    // decision with a speed: written and read back, and taken up again when
    // that holds; else given back again and tried a minute later.
    void tryAgain(ControlledFan &fan, const Decision &decision) {
        const double now = monotonic();
        if (decision.kind != Decision::Kind::set || !fan.loss.tryDue(now)) return;
        const std::string name = "fan " + std::to_string(fan.plan.index);
        std::string problem = setSpeed(keys_, fan, plan_.method, decision.rpm);
        if (!problem.empty()) {
            writeFailed(fan, problem);
        } else if (ReadBack back = readBackOf(fan, decision.rpm);
                   noteReadBack(fan, back) && back.result == ReadBack::Result::held) {
            fan.loss.reset();
            fan.failing = false;
            fan.control.wrote(decision.rpm);
            fan.status.state = FanStatus::State::held;
            fan.status.why.clear();
            fan.status.heldRpm = decision.rpm;
            noteVerified(fan);
            say(name + ": " + back.text + " again: taken up from the SMC");
            sayWritten(name, decision);
            return;
        }
        fan.loss.tryFailed(now);
        fan.control.forget();
        if (std::string notGiven = release(fan, "control lost"); !notGiven.empty()) say("cannot give back " + notGiven);
    }

    // The decision is verified when every fan held in it read back as held.
    void noteVerifiedDecision() {
        bool anyHeld = false, everyVerified = true;
        for (const ControlledFan &fan : fans_)
            if (fan.status.state == FanStatus::State::held) {
                anyHeld = true;
                everyVerified = everyVerified && fan.verifiedIn == decisions_;
            }
        if (anyHeld && everyVerified) lastVerifiedDecision_ = settings_.clocks.wall();
    }

    // Method minimum: a held fan found in forced mode (left so at start, or
    // by a resume) is put in automatic, where the minimum written counts.
    // One read a decision; said when found, and when the write fails.
    void releaseForced(ControlledFan &fan) {
        if (plan_.method != Method::minimum || !fan.modeKnown || settings_.dryRun ||
            fan.status.state != FanStatus::State::held)
            return;
        SMCValue mode{};
        if (!keys_.readValue(modeKey(fan.plan.index, fan.limits.forcedBy), mode).empty() ||
            forcedIn(mode, fan.plan.index, fan.limits.forcedBy) != true)
            return;
        const std::string name = "fan " + std::to_string(fan.plan.index);
        if (std::string problem = keys_.setForced(fan.plan.index, fan.limits.forcedBy, false); !problem.empty()) {
            say(name + ": found in forced mode, where its minimum does nothing, and not put in automatic: " + problem);
            return;
        }
        fan.touched = true;
        say(name + ": found in forced mode, where its minimum does nothing: put in automatic mode");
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
    Plan plan_;  // the running plan: the settings' until a reload
    std::vector<ControlledFan> fans_;
    Heartbeat &heartbeat_;
    SleepDetector sleep_{settings_.clocks.read};
    long decisions_ = 0;
    bool onlyTargets_ = false;
    std::optional<double> lastVerifiedDecision_;
    std::vector<FanRecord> unreturned_;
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
        if (stop.reloadPending()) return false;
        notifier.watchdog();
    }
}

constexpr int kConfigurationError = 2;

// A reload request: the configuration read again and fitted to the machine;
// refused, the running plan stays.
void reloadRun(Run &run, const RunSettings &settings, StopRequests &stop) {
    if (!settings.reload) return;
    std::string error;
    std::optional<Plan> next = settings.reload(error);
    if (!next)
        say(error + kNotReloaded);
    else
        run.reload(*next, stop);
}

}  // namespace

int runDaemon(FanKeys &keys, const RunSettings &settings, StopRequests &stop, const Notifier &notifier) {
    bool stopped = false;
    std::optional<std::vector<ControlledFan>> fans = takeLimits(keys, settings.plan, stop, stopped);
    if (!fans) return stopped ? 0 : 1;
    Heartbeat heartbeat(notifier);
    Run run(keys, settings, std::move(*fans), heartbeat);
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
        std::vector<FanRecord> back = run.records(true);
        back.insert(back.end(), run.unreturned().begin(), run.unreturned().end());
        std::vector<std::string> problems = giveBackAll(keys, back);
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
        // A minimum refused as not writable ends the run after a reload too:
        // no later decision could write one.
        if (!run.decide(stop, first) || run.onlyTargets()) {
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
        if (waitForNext(stop, notifier, began, run.interval())) break;
        if (stop.takeReload()) reloadRun(run, settings, stop);
    }
    notifier.stopping();
    return giveEverythingBack();
}

}  // namespace orvex::fand
