// smc-fand: sets fan speeds from temperatures through a curve per fan, and
// gives the fans back to the SMC when it stops.
#include <sys/stat.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "atomic_replace.h"
#include "captured_output.h"
#include "config.h"
#include "daemon.h"
#include "daemon_lock.h"
#include "fan_keys.h"
#include "give_back.h"
#include "machine_rules.h"
#include "notify.h"
#include "open_failure.h"
#include "options.h"
#include "plan_source.h"
#include "profile_folder.h"
#include "say.h"
#include "smc.h"
#include "status_file.h"
#include "status_outputs.h"
#include "status_query.h"
#include "stop_requests.h"
#include "textfile.h"

namespace orvex::fand {
namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int fail(int status, const std::string &message) {
    say(message);
    return status;
}

bool exists(const char *path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

// The records a previous run left that the machine could not take, for
// fans outside `plan`; nothing, with a line said, when the plan controls one
// of them: its true original is not known.
std::optional<std::vector<FanRecord>> carriedFor(const Plan &plan, const Restored &restored, const Options &options) {
    if (std::string conflict = keptConflict(plan, restored.kept, options.statePath); !conflict.empty()) {
        fail(0, conflict);
        return std::nullopt;
    }
    return restored.kept;
}

int run(const Options &options, StopRequests &stop) {
    if (options.status) return showStatus(options.statePath, options.json);
    PlanSource source{options.configPath, options.intervalSeconds, {}};
    std::optional<ParsedConfig> config;
    if (!options.restore) {
        config = readConfigOf(source);
        if (config && !config->plan) return fail(kUsage, config->error);
        // Read once: the machine does not change while the daemon runs.
        ProductName product = readProductName();
        if (!product.problem.empty()) fail(0, product.problem);
        source.product = product.name;
    }
    if (!options.textfilePath.empty())
        if (std::string refused = files::checkTextfile(options.textfilePath); !refused.empty())
            return fail(kUsage, refused);
    // An emulated SMC that cannot store a write fails every one: a fault of
    // the set-up, said once before anything is written, not retried.
    if (!options.restore && !options.dryRun)
        if (std::string refused = unwritableProfileFolder(); !refused.empty()) return fail(kUsage, refused);
    // Held until the end: no other daemon or --restore gives these fans back
    // meanwhile. A dry run writes nothing and needs none.
    std::optional<DaemonLock> lock;
    if (!options.dryRun) {
        std::string problem;
        lock = DaemonLock::take(options.statePath, problem);
        if (!lock) return fail(kFailed, problem);
    }

    io_connect_t connection = 0;
    common::CapturedOutput capture;  // SMCOpen says why it failed on standard output
    const bool opened = SMCOpen(&connection) == 0;
    const std::string printed = capture.release();
    if (!opened) return fail(kFailed, common::openFailure(printed, "cannot open the SMC"));
    FanKeys keys(connection);

    int status = 0;
    if (options.restore) {
        Restored restored = restoreFromStateFile(keys, options.statePath, "restored", true);
        for (const std::string &line : restored.lines) say(line);
        status = restored.status;
        // With the lock held no daemon runs: a status file here is a killed one's.
        if (std::string error = files::removeFile(statusPathFor(options.statePath)); !error.empty()) say(error);
    } else if (MadePlan made = planFor(config, source, keys); !made.plan) {
        status = fail(made.status, made.error);
    } else {
        std::optional<Plan> &plan = made.plan;
        RunSettings settings;
        settings.plan = *plan;
        settings.statePath = options.statePath;
        settings.dryRun = options.dryRun;
        settings.reload = [&](std::string &error) { return replan(source, keys, error); };
        settings.verbose = options.verbose;
        // A dry run holds no lock, so it keeps no status file that a real
        // daemon of the same state file could be keeping.
        const Notifier notifier;
        StatusOutputs outputs({options.dryRun ? "" : statusPathFor(options.statePath), options.textfilePath}, notifier);
        settings.listener = [&outputs](const DaemonStatus &now) { outputs.show(now); };
        if (!options.dryRun) {
            Restored restored =
                restoreFromStateFile(keys, options.statePath, "a previous run had not given its fans back", false);
            for (const std::string &line : restored.lines) say(line);
            status = restored.status;
            if (status == 0) {
                std::optional<std::vector<FanRecord>> carried = carriedFor(*plan, restored, options);
                if (carried)
                    settings.carried = std::move(*carried);
                else
                    status = kFailed;
            }
        } else if (exists(options.statePath.c_str())) {
            fail(0, "dry run: the fans in " + options.statePath + " are left as a previous run set them");
        }
        // A stop asked for while the plan was made ends the daemon before it writes.
        if (status == 0 && !stop.requested()) status = runDaemon(keys, settings, stop, notifier);
        outputs.finish();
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
        std::fputs(orvex::common::wrongCommandLine("smc-fand", parsed.error).c_str(), stderr);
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
