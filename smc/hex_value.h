// Hex value text: pairs of hexadecimal digits, most significant byte first.
#pragma once

#include "smc.h"

namespace orvex::smc {

inline constexpr size_t kMaxHexDigits = 2 * SMC_VALUE_BYTES;

// Fills value->bytes and value->size from `text`. Each pair converts as
// strtol with base 16 converts that two-character text, keeping the low 8
// bits; an odd last digit is ignored. Text over 64 digits is refused:
// returns false and leaves *value untouched.
bool valueFromHex(const char *text, SMCValue *value);

}  // namespace orvex::smc
