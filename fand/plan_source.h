// The plan the daemon runs: the configuration file (the one --config named,
// else the default one where it exists, else the built-in plan) fitted to
// this machine, the same way at start and on each reload request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "fan_keys.h"
#include "state_file.h"

namespace orvex::fand {

struct PlanSource {
    std::string configPath;                  // as --config named it; empty: the default file if it exists
    std::optional<double> intervalOverride;  // --interval, over the file's
    std::string product;                     // the machine's product name (machine_rules.h)
};

// The configuration file parsed, or nothing for the built-in plan.
std::optional<ParsedConfig> readConfigOf(const PlanSource &source);

struct MadePlan {
    std::optional<Plan> plan;
    int status = 0;     // without a plan: 2 for a configuration error, 1 when the machine offers nothing
    std::string error;  // without a plan: one line saying why
};

// The plan of `config` (nothing: the built-in plan) fitted to the machine,
// with the interval override applied; its warnings said, one line each.
MadePlan planFor(const std::optional<ParsedConfig> &config, const PlanSource &source, FanKeys &keys);

// The configuration read again and fitted, for a reload; nothing with
// `error` set (the same line as at start) when it is refused.
std::optional<Plan> replan(const PlanSource &source, FanKeys &keys, std::string &error);

// Empty when `plan` may take up its fans, else one line: it controls a fan
// whose original in the state file `statePath` was not given back (one of
// `kept`), so its true original is not known.
std::string keptConflict(const Plan &plan, const std::vector<FanRecord> &kept, const std::string &statePath);

}  // namespace orvex::fand
