// What `smc-fand --status` prints of a running daemon's status, a heading
// line, then a block for each fan:
//   smc-fand is running (pid 1234), last verified decision: never
//   fan 0
//     state          held
//     method         minimum
//     driven by      TC0P at 64.0 °C
//     held speed     3200 rpm
//     actual speed   3190 rpm
//     bad readings   0
//     losses         0
//     last verified  never
// A value not known reads "none" (a time "never"); a time is UTC, as
// 2026-12-25T14:50:00Z.
#pragma once

#include <sys/types.h>

#include <string>

#include "fan_status.h"

namespace orvex::fand {

std::string statusReport(const DaemonStatus &status, pid_t pid);

}  // namespace orvex::fand
