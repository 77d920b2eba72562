// Key texts and their 32-bit codes: four characters, the first most
// significant; a shorter text contributes 0 for each missing character.
#pragma once

#include <cstdint>

namespace orvex::smc {

constexpr uint32_t keyCode(const char *key) {
    uint32_t code = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        ended = ended || key[i] == '\0';
        code = (code << 8) | (ended ? 0u : static_cast<unsigned char>(key[i]));
    }
    return code;
}

// Copies at most four characters of `key` into the 5-byte `out`, NUL-terminated.
inline void copyKey(char *out, const char *key) {
    int i = 0;
    for (; i < 4 && key[i] != '\0'; ++i) out[i] = key[i];
    for (; i < 5; ++i) out[i] = '\0';
}

}  // namespace orvex::smc
