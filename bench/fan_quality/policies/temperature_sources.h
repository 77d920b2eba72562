// The temperatures the policies modelled here read on a real machine from
// outside the SMC (coretemp's package and cores, a GPU driver's die), found
// among the simulated Mac's SMC keys: the CPU's die keys (TCXC, TC0D, TC1C,
// ...) and the GPU's (TG0D, ...), each falling back to the proximity sensor
// when the machine has no die key (inferred: the closest reading it has).
#pragma once

#include <optional>

#include "simulated_smc.h"

namespace orvex::fanquality {

// The hottest of the CPU's die and core keys, °C; nothing when the machine
// has no CPU key at all.
std::optional<double> cpuDieCelsius(const SimulatedSmc &smc);
// The hottest of the GPU's die keys, °C; nothing when the machine has no GPU.
std::optional<double> gpuDieCelsius(const SimulatedSmc &smc);

// A reading as whole °C, truncated, as the drivers' millidegrees are read.
int wholeDegrees(double celsius);

}  // namespace orvex::fanquality
