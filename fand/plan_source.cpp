/*
 * Makes the plan the daemon runs, from choosing the configuration to the last check against the
 * machine. Start and reload both go through planFor, so a file is judged alike in each; replan
 * adds the fresh reading of the file. A refusal comes back as a status and a line.
 */
#include "plan_source.h"

#include <sys/stat.h>

#include "machine_plan.h"
#include "machine_rules.h"
#include "options.h"
#include "say.h"

namespace orvex::fand {
namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

bool exists(const char *path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

MadePlan refused(int status, std::string error) { return {std::nullopt, status, std::move(error)}; }

}  // namespace

std::optional<ParsedConfig> readConfigOf(const PlanSource &source) {
    // A file named by the user is read without asking whether it exists, so that a missing one
    // does not quietly give way to the built-in plan.
    if (!source.configPath.empty()) return readConfig(source.configPath);
    if (exists(kDefaultConfigPath)) return readConfig(kDefaultConfigPath);
    return std::nullopt;
}

// A config passed in must hold a plan, because it is dereferenced unchecked; callers turn away a
// failed parse first.
MadePlan planFor(const std::optional<ParsedConfig> &config, const PlanSource &source, FanKeys &keys) {
    Plan plan = config ? *config->plan : builtInDefault();
    if (plan.everyFan) {
        std::string error;
        std::vector<std::string> catalogKeys = catalogPriorityOneKeys(error);
        if (error.empty()) fillEveryFan(plan, keys, catalogKeys, error);
        // The file and line go in front only when the plan came from a file; the built-in plan has
        // no source to point to.
        if (!error.empty() && !plan.source.empty()) error = placeOf(plan, plan.everyFan->line) + "every_fan: " + error;
        if (!error.empty()) return refused(kFailed, error);
    } else {
        Checked checked = fitToMachine(plan, keys);
        for (const std::string &warning : checked.warnings) say(warning);
        if (!checked.error.empty()) return refused(kUsage, checked.error);
    }
    // Comes after the fans are filled in, as the rule counts them and an every_fan plan has its
    // list only from then on.
    if (std::string error = machineRefusal(plan, source.product); !error.empty()) return refused(kUsage, error);
    if (source.intervalOverride) plan.interval = *source.intervalOverride;
    return {std::move(plan), 0, {}};
}

std::optional<Plan> replan(const PlanSource &source, FanKeys &keys, std::string &error) {
    std::optional<ParsedConfig> config = readConfigOf(source);
    // Nothing at all means the built-in plan, while a config without a plan is a failed parse and
    // refuses the reload.
    if (config && !config->plan) {
        error = config->error;
        return std::nullopt;
    }
    MadePlan made = planFor(config, source, keys);
    error = made.error;
    return std::move(made.plan);
}

std::string keptConflict(const Plan &plan, const std::vector<FanRecord> &kept, const std::string &statePath) {
    for (const FanRecord &record : kept)
        for (const FanPlan &fan : plan.fans)
            if (fan.index == record.index)
                return "fan " + std::to_string(fan.index) + ": its original in " + statePath +
                       " was not given back: smc-fand --restore must give it back first";
    return {};
}

}  // namespace orvex::fand
