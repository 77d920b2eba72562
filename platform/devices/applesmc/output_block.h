// Filling in the output block as an SMC does, shared by both applesmc views so
// that they answer exactly as the emulator does.
#pragma once

#include "../smc_device.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace orvex::platform::applesmc {

inline constexpr uint32_t kTypeUi8 = 0x75693820;   // "ui8 "
inline constexpr uint32_t kTypeUi16 = 0x75693136;  // "ui16"
inline constexpr uint32_t kTypeUi32 = 0x75693332;  // "ui32"
inline constexpr uint32_t kTypeFpe2 = 0x66706532;  // "fpe2"
inline constexpr uint32_t kTypeSp78 = 0x73703738;  // "sp78"
inline constexpr uint32_t kTypeFds = 0x7b666473;   // "{fds"
inline constexpr uint32_t kKeyCountKey = 0x234b4559;  // "#KEY"

// What command 9 answers for a key: its value's size and its type code.
struct KeyInfo {
    uint32_t size;
    uint32_t type;
};

inline void answerKeyInfo(SmcBlock &out, uint32_t size, uint32_t type) {
    out.dataSize = size;
    out.dataType = type;
    out.result = 0;
}

// A key the SMC lacks: size 0, type 0, no bytes, and the SMC's own result code.
inline void answerUnknownKey(SmcBlock &out) {
    out.dataSize = 0;
    out.dataType = 0;
    std::memset(out.data, 0, sizeof out.data);
    out.result = kSmcResultKeyNotFound;
}

// The first bytes of a value, as many as the caller asked for and the block holds.
inline void answerBytes(SmcBlock &out, std::string_view bytes, uint32_t requested) {
    std::memset(out.data, 0, sizeof out.data);
    size_t n = std::min<size_t>({bytes.size(), requested, sizeof out.data});
    std::memcpy(out.data, bytes.data(), n);
    out.result = 0;
}

}  // namespace orvex::platform::applesmc
