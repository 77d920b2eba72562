// What the layers above need of the access layer's text handling: a key
// text copied into a value record, and hex value text read into one.
#pragma once

#include "smc.h"

namespace orvex::smc {

// Copies at most four characters of `key` into the 5-byte `out`, NUL-terminated.
inline void copyKey(char *out, const char *key) {
    int i = 0;
    for (; i < 4 && key[i] != '\0'; ++i) out[i] = key[i];
    for (; i < 5; ++i) out[i] = '\0';
}

// Fills value->bytes and value->size from `text`: pairs of hexadecimal
// digits, most significant byte first. Each pair converts as strtol with
// base 16 converts that two-character text, keeping the low 8 bits; an odd
// last digit is ignored. Text over 64 digits is refused: returns false and
// leaves *value untouched.
bool valueFromHex(const char *text, SMCValue *value);

}  // namespace orvex::smc
