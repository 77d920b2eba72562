// Fan speeds and other "flt " values as the access layer's conversions see
// them. Older machines keep a speed as fixed point with two fraction bits;
// T2 machines keep it as a little-endian IEEE-754 single in a four-byte
// value of type "flt ". The fan report, the key listing and the controller
// decode speeds here, the fixed point through _strtof, whose first byte is
// signed (their contract); the system's own readers (the daemon, the
// monitor's limits, the device) decode unsigned, as the kernel's driver
// does, through fan_speed.h. Every writer of a speed (the fan daemon)
// encodes it here.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

#include "fpe2.h"
#include "held_bytes.h"
#include "little_endian_single.h"
#include "smc.h"

namespace orvex::smc {

// True for a value decoded as a single: type "flt " and size exactly 4.
inline bool isFloatValue(const SMCValue &value) { return kFloatType.is(value.type) && value.size == kFloatSize; }

// True for a two-byte value of type "fpe2".
inline bool isFpe2Value(const SMCValue &value) { return kFpe2Type.is(value.type) && value.size == kFpe2Size; }

// A fan speed as a number: the single of a "flt " value, otherwise the
// fixed-point value of the held bytes with two fraction bits.
inline float fanSpeed(const SMCValue &value) {
    if (isFloatValue(value)) return littleEndianSingle(value.bytes);
    return _strtof(value.bytes, heldBytes(value), 2);
}

// A fan speed as a whole number, truncated toward zero. A single goes as
// wholeRpmOfSingle says (NaN or negative 0, saturating at INT_MAX), as the
// monitor's fan limits do. Fixed-point speeds keep their sign and saturate
// at either end of int.
inline int wholeFanSpeed(const SMCValue &value) {
    if (isFloatValue(value)) return wholeRpmOfSingle(littleEndianSingle(value.bytes));
    const float speed = fanSpeed(value);
    if (std::isnan(speed)) return 0;
    if (speed >= 2147483648.0f) return INT_MAX;
    if (speed <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(speed);
}

// Puts the whole speed `rpm` into `value`'s bytes in the form its type and
// size say: a little-endian single for a four-byte "flt ", fixed point with
// two fraction bits, most significant first, for a two-byte fpe2. False,
// with the bytes untouched, for any other type or size and for a speed the
// form cannot hold (negative; 16384 rpm or more in fpe2).
inline bool encodeFanSpeed(int rpm, SMCValue &value) {
    if (rpm < 0) return false;
    if (isFloatValue(value)) {
        putLittleEndianSingle(static_cast<float>(rpm), value.bytes);
        return true;
    }
    if (isFpe2Value(value)) {
        if (static_cast<uint32_t>(rpm) >= kFpe2SpeedLimit) return false;
        fpe2FromRpm(static_cast<uint32_t>(rpm), value.bytes);
        return true;
    }
    return false;
}

}  // namespace orvex::smc
