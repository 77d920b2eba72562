// The number of value bytes a record actually holds: its size, at most 32.
// Decoders and printers are given this, never the reported size itself.
#pragma once

#include <algorithm>

#include "smc.h"

namespace orvex::cli {

inline int heldSize(const SMCValue &val) {
    return static_cast<int>(std::min<uint32_t>(val.size, SMC_VALUE_BYTES));
}

}  // namespace orvex::cli
