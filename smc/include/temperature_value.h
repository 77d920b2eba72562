// Temperatures as degrees Celsius, decoded by the value's type: sp78 (signed
// fixed point with eight fraction bits, most significant first) on every
// machine, "flt " singles where a T2 machine keeps a reading that way, and
// fpe2 (unsigned, two fraction bits), which some sensors use.
#pragma once

#include <optional>

#include "float_value.h"
#include "smc.h"
#include "sp78.h"
#include "value_types.h"

namespace orvex::smc {

// The degrees `value` holds, or nothing for a value of another type or size
// (a zero-size value included), or a single that is NaN or infinite.
inline std::optional<double> temperatureCelsius(const SMCValue &value) {
    if (kSp78Type.is(value.type) && value.size == kSp78Size) return celsiusOfSp78(value.bytes);
    if (isFloatValue(value)) {
        const float degrees = littleEndianSingle(value.bytes);
        if (!std::isfinite(degrees)) return std::nullopt;
        return degrees;
    }
    if (kFpe2Type.is(value.type) && value.size == kFpe2Size) return fanSpeed(value);
    return std::nullopt;
}

}  // namespace orvex::smc
