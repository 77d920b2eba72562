// The daemon's metrics in the Prometheus text exposition format, for
// node_exporter's textfile collector (--textfile), every family under
// smc_fand_ with its HELP and TYPE; the fan's SMC number (from 0) is its
// `fan` label:
//   smc_fand_held_rpm{fan}                  gauge, while the daemon holds a speed
//   smc_fand_actual_rpm{fan}                gauge, when F%dAc read at the last decision
//   smc_fand_held{fan}                      gauge, 1 held, 0 starting or handed back
//   smc_fand_losses_total{fan}              counter
//   smc_fand_bad_readings_total{fan}        counter
//   smc_fand_decisions_total                counter
//   smc_fand_last_verified_decision_timestamp_seconds   gauge, once there is one
// A series whose value is not known is left out, and a family without any.
#pragma once

#include <string>

#include "fan_status.h"

namespace orvex::fand {

std::string formatMetrics(const DaemonStatus &status);

}  // namespace orvex::fand
