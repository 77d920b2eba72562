// A fan speed key's value as the controller's batch query returns it: the
// type text and the held bytes, each byte as a signed number. The monitor
// reads fan minimums, maximums and targets so, never from the SMC itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fpe2.h"
#include "little_endian_single.h"

namespace orvex::monitor {

// The value sizes a fan speed comes in: fpe2, then a "flt " single.
inline constexpr int kSpeedValueSizes[] = {static_cast<int>(smc::kFpe2Size), static_cast<int>(smc::kFloatSize)};

// The whole rpm of a two-byte "fpe2" (fpe2.h) or a four-byte "flt " single
// (little_endian_single.h: NaN and negative give 0); nothing for any other
// type or size.
std::optional<int> wholeRpmOf(const std::string &type, const std::vector<int> &bytes);

}  // namespace orvex::monitor
