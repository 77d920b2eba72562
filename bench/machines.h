// The emulated machines the benchmarks run on, written once per run into a
// scratch folder, and helpers to point the SMC at one of them.
#pragma once

#include "smc.h"

#include <string>

namespace orvex::bench {

struct Machines {
    std::string dir;
    std::string laptop;    // the shipped two-fan laptop
    std::string sensors;   // 40 temperature keys and 2 fans
    std::string thousand;  // 1,000 keys of assorted types
};

const Machines &machines();

// The 40 temperature keys of `sensors`, as C texts.
std::string temperatureKey(int i);
inline constexpr int kTemperatureKeys = 40;
inline constexpr int kThousandKeys = 1000;

// Selects the emulated profile at `path` for connections opened from now on.
void useEmulator(const std::string &path);

// Opens a connection into `handle` or aborts the run: a benchmark without an
// SMC would measure nothing.
void openOrDie(io_connect_t &handle);

// Removes the scratch folder.
void removeMachines();

}  // namespace orvex::bench
