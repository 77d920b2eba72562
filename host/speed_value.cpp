#include "speed_value.h"

#include <cstdint>

#include "fan_speed.h"
#include "four_char_code.h"

namespace orvex::monitor {

std::optional<int> wholeRpmOf(const std::string &type, const std::vector<int> &bytes) {
    if (type.size() != 4) return std::nullopt;
    const uint32_t code = smc::keyCode(type.c_str());
    std::optional<double> rpm = smc::fanSpeedRpm(code, bytes.data(), bytes.size());
    if (!rpm) return std::nullopt;
    // An fpe2 speed is whole already; a single's comes from a float exactly.
    return code == smc::kFloatType.code ? smc::wholeRpmOfSingle(static_cast<float>(*rpm)) : static_cast<int>(*rpm);
}

}  // namespace orvex::monitor
