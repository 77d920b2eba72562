// The SMC's value types that this system reads, writes or makes: each type's
// text and code, spelled here once.
#pragma once

#include "four_char_code.h"

namespace orvex::smc {

inline constexpr FourChars kUi8Type{"ui8 "};    // unsigned, one byte
inline constexpr FourChars kUi16Type{"ui16"};   // unsigned, two bytes, most significant first
inline constexpr FourChars kUi32Type{"ui32"};   // unsigned, four bytes, most significant first
inline constexpr FourChars kFpe2Type{"fpe2"};   // unsigned fixed point, two fraction bits (fpe2.h)
inline constexpr FourChars kSp78Type{"sp78"};   // signed fixed point, eight fraction bits (sp78.h)
inline constexpr FourChars kFloatType{"flt "};  // IEEE-754 single, least significant first (little_endian_single.h)
inline constexpr FourChars kFdsType{"{fds"};    // a fan's description: its label from byte 4 on

}  // namespace orvex::smc
