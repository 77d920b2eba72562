/*
 * Converts hex text into value bytes two digits at a time: "0fa" has three digits, so it stores
 * 0x0f and sets the size to 1.
 */
#include "hex_value.h"

#include <cstdlib>
#include <cstring>

namespace orvex::smc {

bool valueFromHex(const char *text, SMCValue *value) {
    size_t length = std::strlen(text);
    if (length > kMaxHexDigits) return false;
    size_t count = length / 2;
    for (size_t i = 0; i < count; ++i) {
        char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
        value->bytes[i] = static_cast<char>(std::strtol(pair, nullptr, 16) & 0xff);
    }
    value->size = static_cast<uint32_t>(count);
    return true;
}

}  // namespace orvex::smc
