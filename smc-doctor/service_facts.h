// smc-fand and smc-monitor: installed, enabled, running (systemctl, where
// it answers); the daemon's status file (whether it holds its fans) and
// its configuration file.
#pragma once

#include "facts.h"
#include "places.h"

namespace orvex::doctor {

inline constexpr const char *kFandStatusPath = "/run/orvex-smc/fand.status";
inline constexpr const char *kFandConfigPath = "/etc/orvex-smc/fand.toml";

ServiceFacts gatherService(const Places &places, const char *program);
DaemonStatusFacts gatherDaemonStatus(const Places &places, bool root);
ConfigFacts gatherConfig(const Places &places);

}  // namespace orvex::doctor
