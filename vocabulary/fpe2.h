// fpe2: an unsigned fixed-point number in two bytes, most significant first,
// with 14 whole bits and two fraction bits. Older machines keep their fan
// speeds so; the driver's fan files show and take the whole rpm.
#pragma once

#include <cstdint>

#include "value_types.h"

namespace orvex::smc {

// A value is fpe2 when its type is kFpe2Type and its size this.
inline constexpr uint32_t kFpe2Size = 2;

// The first whole rpm that two fpe2 bytes cannot hold.
inline constexpr uint32_t kFpe2SpeedLimit = 1u << 14;

// The whole rpm of `bytes[0..1]`; the fraction bits are dropped.
template <class Byte>
constexpr uint32_t rpmFromFpe2(const Byte *bytes) {
    return ((uint32_t{static_cast<uint8_t>(bytes[0])} << 8) | static_cast<uint8_t>(bytes[1])) >> 2;
}

// `rpm` into `bytes[0..1]` with no fraction; bits from kFpe2SpeedLimit up are dropped.
template <class Byte>
constexpr void fpe2FromRpm(uint32_t rpm, Byte *bytes) {
    const uint32_t fixed = (rpm & (kFpe2SpeedLimit - 1)) << 2;
    bytes[0] = static_cast<Byte>(fixed >> 8);
    bytes[1] = static_cast<Byte>(fixed & 0xff);
}

}  // namespace orvex::smc
