// Decoders for SMC value bytes, which arrive most significant first.
#include "four_char_code.h"
#include "held_bytes.h"
#include "smc.h"

#include <algorithm>
#include <cmath>

using orvex::smc::heldBytes;

namespace {

// v × 2^s, with a negative s dropping bits as an arithmetic right shift does.
float shifted(int v, int s) {
    if (s >= 0) return std::ldexp(static_cast<float>(v), s);
    if (s <= -31) return v < 0 ? -1.0f : 0.0f;
    return static_cast<float>(v >> -s);
}

}  // namespace

extern "C" {

uint32_t _strtoul(const char *str, int size, int /*base*/) {
    uint32_t total = 0;
    for (int i = 0; i < heldBytes(size); ++i) total = (total << 8) | static_cast<unsigned char>(str[i]);
    return total;
}

float _strtof(const char *str, int size, int e) {
    const int n = heldBytes(size);
    e = std::clamp(e, -1024, 1024);  // beyond this every term has already saturated
    float total = 0;
    int shift = (n - 1) * (8 - e);
    for (int i = 0; i < n; ++i) {
        if (i == n - 1)
            total += shifted(static_cast<unsigned char>(str[i]), -e);
        else
            total += shifted(static_cast<signed char>(str[i]), shift);
        shift -= 8 - e;
    }
    return total;
}

void _ultostr(char *str, uint32_t val) { orvex::smc::keyText(val, str); }

}  // extern "C"
