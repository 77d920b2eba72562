// Fan limits as the controller's batch query gives them: type text and held
// bytes as signed numbers.
#include <gtest/gtest.h>

#include <climits>

#include "speed_value.h"

namespace orvex::monitor {
namespace {

TEST(MonitorSpeedValue, Fpe2AndSinglesDecodeOtherTypesDoNot) {
    const struct {
        const char *type;
        std::vector<int> bytes;
        std::optional<int> rpm;
    } cases[] = {
        {"fpe2", {0x21, -0x40}, 2160},  // 21 c0, the second byte negative as signed
        {"fpe2", {0x60, 0x30}, 6156},
        {"fpe2", {-1, -4}, 16383},                     // ff fc: fpe2 is unsigned
        {"fpe2", {0x00, 0x03}, 0},                     // fraction bits only
        {"flt ", {0x00, -0x80, -0x2c, 0x44}, 1700},    // 00 80 d4 44
        {"flt ", {0x00, -0x30, -0x67, 0x45}, 4922},    // 00 d0 99 45
        {"flt ", {0x66, 0x66, 0x1e, 0x45}, 2534},      // 2534.4 truncated
        {"flt ", {0x00, 0x00, -0x60, -0x40}, 0},       // -5: no speed
        {"flt ", {0x00, 0x00, -0x40, 0x7f}, 0},        // NaN
        {"flt ", {0x00, 0x00, -0x80, 0x7f}, INT_MAX},  // +inf saturates
        {"flt ", {0x0e, 0x10}, std::nullopt},          // a single is four bytes
        {"fpe2", {0x00, 0x20, 0x1e, 0x45}, std::nullopt},
        {"fpe2", {0x0e}, std::nullopt},
        {"ui16", {0x0e, 0x10}, std::nullopt},
        {"flt", {0x00, 0x20, 0x1e, 0x45}, std::nullopt},  // no blank: another type
        {"", {}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wholeRpmOf(c.type, c.bytes), c.rpm) << "\"" << c.type << "\" " << c.bytes.size();
}

}  // namespace
}  // namespace orvex::monitor
