// smc-fand: sets fan speeds from temperatures through a curve per fan, and
// gives the fans back to the SMC when it stops.
#include <sys/stat.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "captured_output.h"
#include "config.h"
#include "daemon.h"
#include "fan_keys.h"
#include "give_back.h"
#include "machine_plan.h"
#include "notify.h"
#include "open_failure.h"
#include "options.h"
#include "smc.h"
#include "stop_requests.h"

namespace orvex::fand {
namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int fail(int status, const std::string &message) {
    std::fprintf(stderr, "smc-fand: %s\n", message.c_str());
    return status;
}

bool exists(const char *path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

// The configuration file named, else the default one where it exists;
// nothing for the built-in plan.
std::optional<ParsedConfig> configFile(const Options &options) {
    if (!options.configPath.empty()) return readConfig(options.configPath);
    if (exists(kDefaultConfigPath)) return readConfig(kDefaultConfigPath);
    return std::nullopt;
}

// The plan for this machine; the status to end with when there is none.
std::optional<Plan> planFor(const std::optional<ParsedConfig> &config, FanKeys &keys, int &status) {
    Plan plan = config ? *config->plan : builtInDefault();
    if (plan.everyFan) {
        std::string error;
        std::vector<std::string> catalogKeys = catalogPriorityOneKeys(error);
        if (error.empty()) fillEveryFan(plan, keys, catalogKeys, error);
        if (!error.empty() && !plan.source.empty()) error = placeOf(plan, plan.everyFan->line) + "every_fan: " + error;
        if (!error.empty()) return status = fail(kFailed, error), std::nullopt;
        return plan;
    }
    Checked checked = fitToMachine(plan, keys);
    for (const std::string &warning : checked.warnings) fail(0, warning);
    if (!checked.error.empty()) return status = fail(kUsage, checked.error), std::nullopt;
    return plan;
}

int run(const Options &options, StopRequests &stop) {
    std::optional<ParsedConfig> config;
    if (!options.restore) {
        config = configFile(options);
        if (config && !config->plan) return fail(kUsage, config->error);
    }

    io_connect_t connection = 0;
    monitor::CapturedOutput capture;  // SMCOpen says why it failed on standard output
    const bool opened = SMCOpen(&connection) == 0;
    const std::string printed = capture.release();
    if (!opened) return fail(kFailed, monitor::openFailure(printed, "cannot open the SMC"));
    FanKeys keys(connection);

    int status = 0;
    if (options.restore) {
        status = restoreFromStateFile(keys, options.statePath, "restored", true);
    } else if (std::optional<Plan> plan = planFor(config, keys, status)) {
        if (options.intervalSeconds) plan->interval = *options.intervalSeconds;
        if (!options.dryRun)
            status = restoreFromStateFile(keys, options.statePath, "a previous run had not given its fans back", false);
        else if (exists(options.statePath.c_str()))
            fail(0, "dry run: the fans in " + options.statePath + " are left as a previous run set them");
        if (status == 0) status = runDaemon(keys, {*plan, options.statePath, options.dryRun}, stop, Notifier());
    }
    SMCClose(connection);
    return status;
}

}  // namespace
}  // namespace orvex::fand

int main(int argc, char **argv) {
    using namespace orvex::fand;
    // Before anything can start a thread: they all inherit the blocked signals.
    StopRequests stop;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    ParsedOptions parsed = parseOptions(args);
    if (!parsed.options) {
        std::fputs(orvex::monitor::wrongCommandLine("smc-fand", parsed.error).c_str(), stderr);
        return kUsage;
    }
    if (parsed.options->help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (parsed.options->version) {
        std::printf("smc-fand %s\n", SMC_FAND_VERSION);
        return 0;
    }
    return run(*parsed.options, stop);
}
