// A four-character code as text, for the trace, the emulator's profiles and
// anything else that shows a key or type a device was given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace orvex::platform {

// Four characters of a code, most significant first, non-printables (and the
// quote and backslash, which the trace and profiles use) as \xNN.
inline std::string escapeCode(uint32_t code) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        auto c = static_cast<unsigned char>(code >> shift);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace orvex::platform
