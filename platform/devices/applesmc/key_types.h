// The type codes and key information both applesmc views answer with; the
// answers themselves are every device's (smc_device.h).
#pragma once

#include "../smc_device.h"
#include "four_char_code.h"

namespace orvex::platform::applesmc {

inline constexpr uint32_t kTypeUi8 = smc::keyCode("ui8 ");
inline constexpr uint32_t kTypeUi16 = smc::keyCode("ui16");
inline constexpr uint32_t kTypeUi32 = smc::keyCode("ui32");
inline constexpr uint32_t kTypeFpe2 = smc::keyCode("fpe2");
inline constexpr uint32_t kTypeSp78 = smc::keyCode("sp78");
inline constexpr uint32_t kTypeFds = smc::keyCode("{fds");
inline constexpr uint32_t kKeyCountKey = smc::keyCode("#KEY");

// What command 9 answers for a key: its value's size and its type code.
struct KeyInfo {
    uint32_t size;
    uint32_t type;
};

}  // namespace orvex::platform::applesmc
