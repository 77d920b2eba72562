// The daemon's run: reads each controlled fan's limits, records them in the
// state file, then decides every interval until a stop request, and gives
// every fan back before it returns.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "daemon_clocks.h"
#include "fan_keys.h"
#include "fan_status.h"
#include "notify.h"
#include "state_file.h"
#include "stop_requests.h"

namespace orvex::fand {

struct RunSettings {
    Plan plan;  // fitted to the machine (machine_plan.h)
    std::string statePath;
    bool dryRun = false;
    // Records of a previous run the machine could not take (record_check.h),
    // for fans outside the plan: kept in the state file beside the daemon's
    // own, and left there when it stops.
    std::vector<FanRecord> carried;
    // Told the status after every decision; none: nobody listens.
    StatusListener listener;
    // The clocks it reads: the real ones, unless a test gives its own.
    DaemonClocks clocks{};
    // Whether every decision reads back what each fan holds. Off only where
    // the benchmarks measure what that costs; no option turns it off.
    bool readBack = true;
    // On a reload request (SIGHUP): the configuration read again and fitted
    // to the machine, or nothing with `error` (one line) when it is refused
    // and the running plan stays. None: a reload request is ignored.
    std::function<std::optional<Plan>(std::string &error)> reload;
    // Prints a line on standard output for every speed written.
    bool verbose = false;
};

// The exit status: 0 after a stop request with every fan given back; 1 when
// a fan's limits do not read, the state file cannot be written or a write
// of the first decision fails (the fans given back), or a fan could not be
// given back at the end (the state file kept for --restore).
int runDaemon(FanKeys &keys, const RunSettings &settings, StopRequests &stop, const Notifier &notifier);

}  // namespace orvex::fand
