// Key texts as the access layer takes them: packed into their codes by the
// shared keyCode, and copied into a value record's five bytes.
#pragma once

#include "four_char_code.h"

namespace orvex::smc {

// Copies at most four characters of `key` into the 5-byte `out`, NUL-terminated.
inline void copyKey(char *out, const char *key) {
    int i = 0;
    for (; i < 4 && key[i] != '\0'; ++i) out[i] = key[i];
    for (; i < 5; ++i) out[i] = '\0';
}

}  // namespace orvex::smc
