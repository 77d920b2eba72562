// Command 6 as the applesmc driver allows it: it writes only a fan's minimum
// (F{i}Mn), its target (F{i}Tg) and the manual-control bits ("FS! "), each
// through its fan file. Everything else is refused before anything is written.
#pragma once

#include "../smc_device.h"
#include "fan_layout.h"

#include <cstdint>

namespace orvex::platform::applesmc {

// kIOReturnNotWritable for a key the driver cannot write; kIOReturnBadArgument,
// with nothing written, for a value it would refuse; else the write's status.
kern_return_t writeThroughFanFiles(const FanLayout &layout, const SmcBlock &in);

// "FS! " as the driver shows it: bit i set when fan i is under manual control.
kern_return_t readManualBits(const FanLayout &layout, unsigned fans, uint16_t &bits);

}  // namespace orvex::platform::applesmc
