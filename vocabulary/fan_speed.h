// A fan speed as the SMC keeps it: two-byte fpe2 on older machines, a
// four-byte "flt " single on T2 machines. The system's own readers of fan
// speeds (the daemon, the monitor's limits, the device and the fake) decode
// them here, unsigned, as the kernel's driver does; the access layer's
// conversions (float_value.h) keep the contract its callers rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "fpe2.h"
#include "little_endian_single.h"

namespace orvex::smc {

// The speed in rpm of a value of type `type` (a code) held in `bytes[0..size)`:
// fpe2's whole rpm, or the single as it is (NaN, infinities and negatives
// included, for the caller to judge); nothing for any other type or size.
template <class Byte>
constexpr std::optional<double> fanSpeedRpm(uint32_t type, const Byte *bytes, size_t size) {
    if (type == kFpe2Type.code && size == kFpe2Size) return rpmFromFpe2(bytes);
    if (type == kFloatType.code && size == kFloatSize) return littleEndianSingle(bytes);
    return std::nullopt;
}

}  // namespace orvex::smc
