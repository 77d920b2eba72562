// The one line `systemctl status smc-fand` shows (sd_notify STATUS=), made
// from the status after each decision: every controlled fan in the plan's
// order, separated by "; ":
//   fan 0: 3200 rpm for TC0P 64 °C     held, driven by that reading
//   fan 0: 3200 rpm, no reading        held, but no reading served this time
//   fan 1: SMC (no usable reading)     handed back, and why
//   fan 0: starting                    nothing written yet
// and "no fan is controlled" for a plan without fans.
#pragma once

#include <string>

#include "fan_status.h"

namespace orvex::fand {

std::string statusLine(const DaemonStatus &status);

}  // namespace orvex::fand
