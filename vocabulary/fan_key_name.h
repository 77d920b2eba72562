// The names of the SMC's per-fan keys: 'F', the fan's number (from 0) in
// decimal, then two characters saying what the key holds ("Ac" actual speed,
// "Mn" minimum, "Mx" maximum, "Sf" safe, "Tg" target, "Md" forced mode,
// "ID" label). Fans 0 to 9 give four characters; a longer name is cut to its
// first four by whoever reads it (F10Ac reads F10A).
#pragma once

#include "four_char_code.h"

#include <cstdint>

namespace orvex::smc {

// What a per-fan key holds: the two characters after the fan's number.
inline constexpr char kFanActual[] = "Ac";   // actual speed
inline constexpr char kFanMinimum[] = "Mn";  // minimum speed
inline constexpr char kFanMaximum[] = "Mx";  // maximum speed
inline constexpr char kFanSafe[] = "Sf";     // safe speed
inline constexpr char kFanTarget[] = "Tg";   // target speed
inline constexpr char kFanMode[] = "Md";     // forced mode (T2 machines), non-zero when forced
inline constexpr char kFanLabel[] = "ID";    // description, {fds

// Fans 0 to 9: those whose key names are four characters, and as many as
// the driver makes files for.
inline constexpr unsigned kMaxFans = 10;

struct FanKeyName {
    char text[16];  // NUL-terminated; room for any int and two characters
};

namespace detail {

constexpr FanKeyName fanKeyName(bool negative, unsigned magnitude, const char *suffix) {
    FanKeyName name{};
    int n = 0;
    name.text[n++] = 'F';
    if (negative) name.text[n++] = '-';
    char digits[10] = {};
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) name.text[n++] = digits[--count];
    for (int i = 0; i < 2 && suffix[i] != '\0'; ++i) name.text[n++] = suffix[i];
    return name;
}

}  // namespace detail

// The name of fan `fan`'s key: signed for fan numbers read from a user or an
// SMC value, unsigned for those counted from the driver's files.
constexpr FanKeyName fanKeyName(int fan, const char *suffix) {
    return detail::fanKeyName(fan < 0, fan < 0 ? 0u - static_cast<unsigned>(fan) : static_cast<unsigned>(fan), suffix);
}
constexpr FanKeyName fanKeyName(unsigned fan, const char *suffix) { return detail::fanKeyName(false, fan, suffix); }

// The code of fan `fan`'s key: its name's first four characters.
constexpr uint32_t fanKeyCode(int fan, const char *suffix) { return keyCode(fanKeyName(fan, suffix).text); }
constexpr uint32_t fanKeyCode(unsigned fan, const char *suffix) { return keyCode(fanKeyName(fan, suffix).text); }

}  // namespace orvex::smc
