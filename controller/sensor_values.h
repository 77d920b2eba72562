// What the controller makes of value records: temperatures (held bytes are
// smc/held_bytes.h and fan speeds float_value.h, shared with the command line).
#pragma once

#include "smc.h"
#include "sp78.h"

namespace orvex::controller {

// A temperature's first two bytes as quarter-degree steps: the sp78 number
// shifted right by two (rounding toward minus infinity).
constexpr int quarterSteps(char b0, char b1) {
    const char bytes[2] = {b0, b1};
    return smc::sp78Raw(bytes) >> 2;
}

struct Temperature {
    int steps;                                                 // quarterSteps of the first two bytes
    constexpr int wholeDegrees() const { return steps / 64; }  // truncated toward zero
    constexpr bool readsPositive() const { return steps > 63; }
    constexpr bool readsNonZero() const { return wholeDegrees() != 0; }
};

inline Temperature temperatureOf(const SMCValue &value) { return {quarterSteps(value.bytes[0], value.bytes[1])}; }

static_assert(Temperature{quarterSteps(0x2D, char(0x80))}.wholeDegrees() == 45);
static_assert(Temperature{quarterSteps(char(0xFF), 0x00)}.wholeDegrees() == -1);

}  // namespace orvex::controller
