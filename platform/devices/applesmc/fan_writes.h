// Command 6 as the applesmc driver allows it: it writes only a fan's minimum
// (F{i}Mn), its target (F{i}Tg), its mode (F{i}Md, T2 machines) and the
// manual-control bits ("FS! "), each through its fan file. Everything else
// is refused before anything is written.
#pragma once

#include "../smc_device.h"
#include "fan_layout.h"
#include "key_types.h"

#include <cstdint>
#include <optional>

namespace orvex::platform::applesmc {

// Whether `code` is one of the keys above that `layout`'s driver takes,
// whatever the machine has.
bool writableThroughFanFiles(const FanLayout &layout, uint32_t code);

// Writes `in` through the fan files. `info` is the key's size and type from
// the key table, or nothing where no type is known: then fan speeds are
// two-byte fpe2 and there is no F{i}Md. A fan speed of type "flt " (T2) is
// written as its whole rpm. kIOReturnNotWritable for a key the driver cannot
// write here; kIOReturnBadArgument, with nothing written, for a value it
// would refuse or a size that is not the key's; else the write's status.
kern_return_t writeThroughFanFiles(const FanLayout &layout, const SmcBlock &in, const std::optional<KeyInfo> &info);

// "FS! " as the driver shows it: bit i set when fan i is under manual control.
kern_return_t readManualBits(const FanLayout &layout, unsigned fans, uint16_t &bits);

}  // namespace orvex::platform::applesmc
