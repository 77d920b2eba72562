// sp78: a signed fixed-point number in two bytes, most significant first,
// with eight fraction bits. Every machine keeps its temperatures so.
#pragma once

#include <cstdint>

namespace orvex::smc {

inline constexpr uint32_t kSp78Size = 2;

// The signed 16-bit number of `bytes[0..1]`: 256 per degree.
template <class Byte>
constexpr int sp78Raw(const Byte *bytes) {
    return static_cast<int16_t>((uint16_t{static_cast<uint8_t>(bytes[0])} << 8) | static_cast<uint8_t>(bytes[1]));
}

// The degrees Celsius of `bytes[0..1]`.
template <class Byte>
constexpr double celsiusOfSp78(const Byte *bytes) {
    return sp78Raw(bytes) / 256.0;
}

// `raw` (a signed 16-bit number) into `bytes[0..1]`.
template <class Byte>
constexpr void putSp78Raw(int16_t raw, Byte *bytes) {
    const auto bits = static_cast<uint16_t>(raw);
    bytes[0] = static_cast<Byte>(bits >> 8);
    bytes[1] = static_cast<Byte>(bits & 0xff);
}

}  // namespace orvex::smc
