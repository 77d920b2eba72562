// Key and type texts and their 32-bit codes: four characters, the first most
// significant; a shorter text contributes 0 for each missing character.
// Every layer that names a key or type writes it as text through keyCode.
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

// The four characters of `code`, most significant first, and a NUL into the
// five bytes of `out` (a character 0 stays in place).
constexpr void keyText(uint32_t code, char *out) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(code >> (24 - 8 * i));
    out[4] = '\0';
}

// A fixed key or type name, as text (compared whole, its NUL included, as
// SMCValue's fields are) and as its code.
struct FourChars {
    char text[5];
    uint32_t code;

    constexpr FourChars(const char (&name)[5])  // NOLINT: implicit from a literal on purpose
        : text{name[0], name[1], name[2], name[3], '\0'}, code(keyCode(name)) {}

    // Whether the five bytes at `other` (four characters and a NUL) are this name.
    constexpr bool is(const char *other) const {
        for (int i = 0; i < 5; ++i)
            if (other[i] != text[i]) return false;
        return true;
    }
};

}  // namespace orvex::smc
