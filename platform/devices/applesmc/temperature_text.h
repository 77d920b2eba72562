// The applesmc driver's temperature files and the SMC encoding behind them
// (fan speeds are fpe2.h's). Like sysfs_text.h's parsers, these accept exactly
// what the driver prints and return nothing for anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvex::platform::applesmc {

// tempN_input in millidegrees: mainline's "%d\n" of a signed reading, or the
// unsigned one of 2.6.37 to 3.x, where a negative temperature reads 256000
// more (-127 degrees reads 129000). Mainline's readings stay below 128000, so
// 128000 and above are taken as the unsigned kind; 256000 and above are
// nothing either driver gives for a two-byte key.
std::optional<int32_t> parseTemperature(std::string_view text);

// sp78 temperatures: the driver shows 250 x (signed 16-bit value >> 6) millidegrees.
// Returns false for a value no sp78 reading can give.
bool sp78FromMillidegrees(int32_t milli, uint8_t bytes[2]);

}  // namespace orvex::platform::applesmc
