#include "give_back.h"

#include <cstdio>

#include "record_check.h"

namespace orvex::fand {
namespace {

void say(const std::string &line) { std::fprintf(stderr, "smc-fand: %s\n", line.c_str()); }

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
    }
    if (problem.empty()) problem = keys.writeValue(fan.minimum);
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
    LoadedState state = loadState(path);
    if (!state.exists) {
        if (restore) say("no state file " + path + ": nothing to restore");
        return {};
    }
    if (!state.error.empty()) {
        say(state.error);
        return {1, {}};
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

    Restored restored{problems.empty() && !forcedOffFailed ? 0 : 1, checked.kept};
    if (restore && (!checked.refusals.empty() || !checked.kept.empty())) restored.status = 1;
    const std::string error = left.empty() ? removeState(path) : saveState(path, left);
    if (!error.empty()) {
        say(error);
        restored.status = 1;
    }
    const size_t given = checked.writable.size() - problems.size();
    const bool clean = left.empty() && checked.refusals.empty() && error.empty();
    if (given > 0 || clean)
        std::fprintf(stderr, "smc-fand: %s: %zu fan%s given back to the SMC from %s\n", why, given,
                     given == 1 ? "" : "s", path.c_str());
    return restored;
}

}  // namespace orvex::fand
