#include "give_back.h"

#include "record_check.h"

namespace orvex::fand {
namespace {

// The fan's mode as recorded; a record of an older version has none, and
// the daemon only ever turned forced mode on.
std::string giveBackMode(FanKeys &keys, const FanRecord &fan) {
    if (fan.mode.size == 0) return keys.setForced(fan.index, fan.forcedBy, false);
    std::optional<bool> forced = forcedIn(fan.mode, fan.index, fan.forcedBy);
    if (!forced) return "the recorded " + std::string(fan.mode.key) + " is no mode";
    return keys.setForced(fan.index, fan.forcedBy, *forced);
}

}  // namespace

std::string giveBack(FanKeys &keys, const FanRecord &fan) {
    std::string problem;
    if (fan.method == Method::target) {
        problem = giveBackMode(keys, fan);
        if (problem.empty() && fan.target.size > 0) problem = keys.writeValue(fan.target);
    } else if (fan.mode.size > 0) {
        problem = giveBackMode(keys, fan);  // method minimum found it forced and put it in automatic
    }
    if (problem.empty()) problem = keys.writeValue(fan.minimum);
    // Method target never wrote the minimum: a driver that sets only targets
    // refusing it leaves nothing to give back.
    if (!problem.empty() && fan.method == Method::target && keys.lastWriteRefused()) problem.clear();
    return problem.empty() ? problem : "fan " + std::to_string(fan.index) + ": " + problem;
}

std::vector<std::string> giveBackAll(FanKeys &keys, const std::vector<FanRecord> &fans,
                                     std::vector<FanRecord> *failed) {
    std::vector<std::string> problems;
    for (const FanRecord &fan : fans)
        if (std::string problem = giveBack(keys, fan); !problem.empty()) {
            problems.push_back(problem);
            if (failed) failed->push_back(fan);
        }
    return problems;
}

Restored restoreFromStateFile(FanKeys &keys, const std::string &path, const char *why, bool restore) {
    Restored restored;
    auto say = [&restored](std::string line) { restored.lines.push_back(std::move(line)); };
    LoadedState state = loadState(path);
    if (!state.exists) {
        if (restore) say("no state file " + path + ": nothing to restore");
        return restored;
    }
    if (!state.error.empty()) {
        say(state.error);
        restored.status = 1;
        return restored;
    }
    CheckedRecords checked = checkRecords(keys, state.fans);
    for (const std::string &line : checked.refusals) say("state file " + path + ": " + line);
    for (const std::string &line : checked.keptReasons) say("state file " + path + ": " + line);
    std::vector<FanRecord> left;
    std::vector<std::string> problems = giveBackAll(keys, checked.writable, &left);
    // Nothing recorded for these fans can be trusted, but they are left
    // forced at a stopped daemon's speed: the SMC takes them back.
    bool forcedOffFailed = false;
    for (const FanRecord &fan : checked.forcedOff) {
        const std::string name = "fan " + std::to_string(fan.index);
        if (std::string problem = keys.setForced(fan.index, fan.forcedBy, false); !problem.empty()) {
            say("cannot give back " + name + ": " + problem);
            forcedOffFailed = true;
        } else {
            say("state file " + path + ": " + name + ": forced mode turned off, the SMC controls it again");
        }
    }
    for (const std::string &problem : problems) say("cannot give back " + problem);
    left.insert(left.end(), checked.kept.begin(), checked.kept.end());

    restored.status = problems.empty() && !forcedOffFailed ? 0 : 1;
    restored.kept = checked.kept;
    if (restore && (!checked.refusals.empty() || !checked.kept.empty())) restored.status = 1;
    const std::string error = left.empty() ? removeState(path) : saveState(path, left);
    if (!error.empty()) {
        say(error);
        restored.status = 1;
    }
    const size_t given = checked.writable.size() - problems.size();
    const bool clean = left.empty() && checked.refusals.empty() && error.empty();
    if (given > 0 || clean)
        say(std::string(why) + ": " + std::to_string(given) + " fan" + (given == 1 ? "" : "s") +
            " given back to the SMC from " + path);
    return restored;
}

}  // namespace orvex::fand
