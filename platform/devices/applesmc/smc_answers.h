// How an SMC answers in the output block, shared by both applesmc views so
// that they answer exactly as the emulator does.
#pragma once

#include "../smc_device.h"
#include "four_char_code.h"

#include <algorithm>
#include <cstring>
#include <string_view>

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
