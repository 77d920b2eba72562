#include "temperature_text.h"

#include "sp78.h"
#include "sysfs_text.h"

namespace orvex::platform::applesmc {

std::optional<int32_t> parseTemperature(std::string_view text) {
    constexpr int32_t kUnsignedNegatives = 128000;  // 0x8000 as the old driver prints it
    constexpr int32_t kWrap = 256000;               // its reading of 0x10000
    auto milli = sysfs::parseSigned(text);
    if (!milli || *milli >= kWrap) return std::nullopt;
    return *milli >= kUnsignedNegatives ? *milli - kWrap : *milli;
}

bool sp78FromMillidegrees(int32_t milli, uint8_t bytes[2]) {
    // 250 x (v >> 6) for a signed 16-bit v spans -128000 to 127750 in steps of 250.
    if (milli % 250 != 0 || milli < -128000 || milli > 127750) return false;
    smc::putSp78Raw(static_cast<int16_t>((milli / 250) * 64), bytes);
    return true;
}

}  // namespace orvex::platform::applesmc
