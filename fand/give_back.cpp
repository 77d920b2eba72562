#include "give_back.h"

#include <cstdio>

namespace orvex::fand {

std::string giveBack(FanKeys &keys, const FanRecord &fan) {
    std::string problem;
    if (fan.method == Method::target) problem = keys.setForced(fan.index, fan.forcedBy, false);
    if (problem.empty()) problem = keys.writeValue(fan.minimum);
    return problem.empty() ? problem : "fan " + std::to_string(fan.index) + ": " + problem;
}

std::vector<std::string> giveBackAll(FanKeys &keys, const std::vector<FanRecord> &fans) {
    std::vector<std::string> problems;
    for (const FanRecord &fan : fans)
        if (std::string problem = giveBack(keys, fan); !problem.empty()) problems.push_back(problem);
    return problems;
}

int restoreFromStateFile(FanKeys &keys, const std::string &path, const char *why, bool sayIfMissing) {
    LoadedState state = loadState(path);
    if (!state.exists) {
        if (sayIfMissing) std::fprintf(stderr, "smc-fand: no state file %s: nothing to restore\n", path.c_str());
        return 0;
    }
    if (!state.error.empty()) {
        std::fprintf(stderr, "smc-fand: %s\n", state.error.c_str());
        return 1;
    }
    std::vector<std::string> problems = giveBackAll(keys, state.fans);
    for (const std::string &problem : problems)
        std::fprintf(stderr, "smc-fand: cannot give back %s\n", problem.c_str());
    if (!problems.empty()) return 1;
    if (std::string error = removeState(path); !error.empty()) {
        std::fprintf(stderr, "smc-fand: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "smc-fand: %s: %zu fan%s given back to the SMC from %s\n", why, state.fans.size(),
                 state.fans.size() == 1 ? "" : "s", path.c_str());
    return 0;
}

}  // namespace orvex::fand
