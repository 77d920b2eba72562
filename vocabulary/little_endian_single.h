// The T2's "flt " values: an IEEE-754 single in four bytes, least
// significant first.
#pragma once

#include <bit>
#include <climits>
#include <cstdint>
#include <limits>

#include "value_types.h"

namespace orvex::smc {

// A value is such a single when its type is kFloatType and its size exactly this.
inline constexpr uint32_t kFloatSize = 4;

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

// The single whose bytes are `bytes[0..3]`, least significant first.
template <class Byte>
constexpr float littleEndianSingle(const Byte *bytes) {
    uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<uint8_t>(bytes[i]);
    return std::bit_cast<float>(bits);
}

// `value` into `bytes[0..3]`, least significant first.
template <class Byte>
constexpr void putLittleEndianSingle(float value, Byte *bytes) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<Byte>((bits >> (8 * i)) & 0xff);
}

// The whole rpm of a fan speed kept as a single, truncated toward zero. A
// NaN or negative single is no speed and gives 0; beyond int range (+inf
// included) it saturates at INT_MAX.
constexpr int wholeRpmOfSingle(float speed) {
    if (speed != speed || speed < 0) return 0;  // NaN is unequal to itself
    if (speed >= 2147483648.0f) return INT_MAX;
    return static_cast<int>(speed);
}

}  // namespace orvex::smc
