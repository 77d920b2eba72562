// The key information both applesmc views answer with; the answers
// themselves are every device's (smc_device.h), the types the vocabulary's.
#pragma once

#include "../smc_device.h"
#include "fixed_keys.h"
#include "value_types.h"

namespace orvex::platform::applesmc {

// What command 9 answers for a key: its value's size and its type code.
struct KeyInfo {
    uint32_t size;
    uint32_t type;
};

}  // namespace orvex::platform::applesmc
