// The applesmc driver's file formats, and the SMC encoding behind its
// temperature files (fan speeds are fpe2.h's). Parsers accept exactly what the driver prints and
// return nothing for anything else (empty, cut short, junk, out of range).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvex::platform::applesmc {

// A file's text without the one newline the driver ends it with, if it is there.
std::string_view withoutNewline(std::string_view text);

// "%d\n" or "%u\n" of a value that cannot be negative; the newline is optional.
std::optional<uint32_t> parseCount(std::string_view text);
// "%d\n" of a signed value (millidegrees).
std::optional<int32_t> parseSigned(std::string_view text);
// tempN_input in millidegrees: mainline's "%d\n" of a signed reading, or the
// unsigned one of 2.6.37 to 3.x, where a negative temperature reads 256000
// more (-127 degrees reads 129000). Mainline's readings stay below 128000, so
// 128000 and above are taken as the unsigned kind; 256000 and above are
// nothing either driver gives for a two-byte key.
std::optional<int32_t> parseTemperature(std::string_view text);
// "%s\n" of a key or type: up to four characters (the driver stops at a NUL),
// packed first character most significant, missing characters as 0.
std::optional<uint32_t> parseFourChars(std::string_view text);

// sp78 temperatures: the driver shows 250 x (signed 16-bit value >> 6) millidegrees.
// Returns false for a value no sp78 reading can give.
bool sp78FromMillidegrees(int32_t milli, uint8_t bytes[2]);

}  // namespace orvex::platform::applesmc
