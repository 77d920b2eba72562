// SMCValue records filled in as a caller does, for the tests of the access
// layer and of what prints or converts its values. Header only: it needs the
// access layer's smc.h, which every such test program has.
#pragma once

#include "smc.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvex::test {

// A record of `key` and `type` (at most four bytes each, copied as they are,
// a NUL included), the reported `size` and the first 32 of `bytes`.
inline SMCValue smcValue(std::string_view key, std::string_view type, uint32_t size, std::string_view bytes) {
    SMCValue value{};
    std::memcpy(value.key, key.data(), std::min<size_t>(key.size(), 4));
    std::memcpy(value.type, type.data(), std::min<size_t>(type.size(), 4));
    value.size = size;
    std::memcpy(value.bytes, bytes.data(), std::min(bytes.size(), sizeof value.bytes));
    return value;
}

// A record to write: `key` and `bytes`, as many as its size.
inline SMCValue valueToWrite(std::string_view key, std::string_view bytes) {
    return smcValue(key, "", static_cast<uint32_t>(bytes.size()), bytes);
}

}  // namespace orvex::test
