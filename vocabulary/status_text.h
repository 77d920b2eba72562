// A status (kern_return_t, IOReturn) as the system writes it in its lines:
// eight lower-case hex digits, e00002c7.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvex::smc {

inline std::string statusText(int32_t status) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<uint32_t>(status));
    return text;
}

}  // namespace orvex::smc
