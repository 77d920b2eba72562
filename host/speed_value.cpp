#include "speed_value.h"

#include <cstdint>

#include "four_char_code.h"

namespace orvex::monitor {

std::optional<int> wholeRpmOf(const std::string &type, const std::vector<int> &bytes) {
    if (type.size() != 4) return std::nullopt;
    const uint32_t code = smc::keyCode(type.c_str());
    if (code == smc::kFpe2Type.code && bytes.size() == smc::kFpe2Size)
        return static_cast<int>(smc::rpmFromFpe2(bytes.data()));
    if (code == smc::kFloatType.code && bytes.size() == smc::kFloatSize)
        return smc::wholeRpmOfSingle(smc::littleEndianSingle(bytes.data()));
    return std::nullopt;
}

}  // namespace orvex::monitor
