// Reading back what the daemon holds on a fan: with method minimum its
// F%dMn, with method target its forced mode (its own F%dMd, or its bit of
// "FS! ") and its F%dTg. A speed holds when the key, decoded in its own type
// as it was written (fpe2's whole rpm, as the kernel's driver reads it; a
// "flt " single as it is), rounds to the whole rpm written: a fraction the
// SMC adds of its own is no loss. A mode holds while it has the fan forced.
#pragma once

#include <string>

#include "config.h"
#include "fan_keys.h"

namespace orvex::fand {

struct ReadBack {
    enum class Result {
        held,    // everything reads as written
        lost,    // something reads otherwise: control was lost
        failed,  // a read failed: nothing is known
    } result = Result::held;
    // held: the speed key and what it holds ("F0Mn holds 4158"); lost: what
    // differs ("F0Mn reads 2160, not 4158", "F1Md reads 0, not 1",
    // "\"FS! \" bit 1 reads 0, not 1", two joined by "; "); failed: the
    // read's problem.
    std::string text;
    bool modeLost = false;  // lost: the fan is no longer forced
};

// Reads back fan `index`, held at `rpm` the `method` way.
ReadBack readBack(FanKeys &keys, int index, Method method, const FanLimits &limits, int rpm);

// Whether a speed key's value, decoded in its own type, rounds to `rpm`.
bool holdsSpeed(const SMCValue &value, int rpm);

}  // namespace orvex::fand
