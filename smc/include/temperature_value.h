// Temperatures as degrees Celsius, decoded by the value's type: sp78 (signed
// fixed point with eight fraction bits, most significant first) on every
// machine, "flt " singles where a T2 machine keeps a reading that way, and
// fpe2 (unsigned, two fraction bits), which some sensors use.
#pragma once

#include <cstring>
#include <optional>

#include "float_value.h"
#include "smc.h"

namespace orvex::smc {

inline constexpr char kSp78Type[5] = "sp78";

// The degrees `value` holds, or nothing for a value of another type or size
// (a zero-size value included), or a single that is NaN or infinite.
inline std::optional<double> temperatureCelsius(const SMCValue &value) {
    auto isType = [&](const char(&type)[5]) { return std::memcmp(value.type, type, sizeof type) == 0; };
    if (isType(kSp78Type) && value.size == 2) {
        const int raw = static_cast<signed char>(value.bytes[0]) * 256 + static_cast<unsigned char>(value.bytes[1]);
        return raw / 256.0;
    }
    if (isFloatValue(value)) {
        const float degrees = littleEndianSingle(value.bytes);
        if (!std::isfinite(degrees)) return std::nullopt;
        return degrees;
    }
    if (isType(kFpe2Type) && value.size == kFpe2Size) return fanSpeed(value);
    return std::nullopt;
}

}  // namespace orvex::smc
