// The SMC's keys with fixed names that this system reads or makes; per-fan
// keys are fan_key_name.h's.
#pragma once

#include "four_char_code.h"

namespace orvex::smc {

inline constexpr FourChars kKeyCountKey{"#KEY"};    // ui32: how many keys the SMC holds, itself included
inline constexpr FourChars kFanCountKey{"FNum"};    // ui8: how many fans
inline constexpr FourChars kManualBitsKey{"FS! "};  // ui16: bit i set while fan i is under manual control

}  // namespace orvex::smc
