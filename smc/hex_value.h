// Hex value text inside the access layer: the bound on its length beside
// the conversion the layers above see (value_text.h).
#pragma once

#include "value_text.h"

namespace orvex::smc {

inline constexpr size_t kMaxHexDigits = 2 * SMC_VALUE_BYTES;

}  // namespace orvex::smc
