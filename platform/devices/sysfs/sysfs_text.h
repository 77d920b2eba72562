// The text of sysfs attribute files: counts, signed values and four-character
// names as a driver prints them. Parsers accept exactly what the driver prints
// and return nothing for anything else (empty, cut short, junk, out of range).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvex::platform::sysfs {

// A file's text without the one newline the driver ends it with, if it is there.
std::string_view withoutNewline(std::string_view text);

// "%d\n" or "%u\n" of a value that cannot be negative; the newline is optional.
std::optional<uint32_t> parseCount(std::string_view text);
// "%d\n" of a signed value (millidegrees).
std::optional<int32_t> parseSigned(std::string_view text);
// "%s\n" of a key or type: up to four characters (the driver stops at a NUL),
// packed first character most significant, missing characters as 0.
std::optional<uint32_t> parseFourChars(std::string_view text);

}  // namespace orvex::platform::sysfs
