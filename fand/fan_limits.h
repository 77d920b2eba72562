// The limits a fan reports, judged before the daemon drives the fan between
// them: its minimum and maximum as the SMC holds them, in rpm (fpe2 read
// unsigned, a "flt " single as it is, infinity and NaN included), and
// whether a fan can run so. A maximum of infinity, NaN, 0 or far beyond
// any fan, or a minimum above the maximum, is the SMC's fault: that fan is
// left to it.
#pragma once

#include <string>

#include "smc.h"

namespace orvex::fand {

// Far beyond any fan: a maximum above this is a misread or a broken SMC.
inline constexpr double kHighestFanMaximum = 20000;  // rpm

// The rpm of a fan speed value of one of the types float_value.h writes (a
// two-byte fpe2, a four-byte "flt "); NaN for any other.
double reportedRpm(const SMCValue &value);

// A speed as a number in text: "2160", "0.5", "infinity", "NaN".
std::string speedText(double rpm);

// Empty when a fan can be driven from `minimum` to `maximum` rpm, else why
// not, in one phrase naming the values: a maximum from 1 to 20000 rpm and a
// minimum from 0 to the maximum.
std::string unusableLimits(double minimum, double maximum);

}  // namespace orvex::fand
