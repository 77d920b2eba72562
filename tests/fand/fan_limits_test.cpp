// The limits a fan reports: read from the SMC's bytes (fpe2 unsigned, a
// single as it is), and refused, with the values named, when no fan has them.
#include "fan_limits.h"

#include <gtest/gtest.h>

#include <cmath>

#include "smc_values.h"

using namespace orvex::fand;

namespace {

// Takes ints so that values from 0x80 up can be listed without a narrowing error. A 0x00 is
// appended like the other characters and does not end the text.
std::string bytes(std::initializer_list<int> list) {
    std::string text;
    for (int b : list) text += static_cast<char>(b);
    return text;
}

}  // namespace

// The two types differ in byte order as well as in form. fpe2 has its high byte first and two
// fraction bits: 21 c0 is 0x21c0 = 8640, and 8640 / 4 = 2160. The single has its low byte first:
// 00 d0 99 45 is 0x4599d000, which is 4922.
TEST(FanLimits, ReportedRpmReadsFpe2UnsignedAndASingleAsItIs) {
    const struct {
        const char *type;
        std::string held;
        // Given apart from the bytes because the size is judged too: the last row is an fpe2 of
        // three bytes and must give NaN.
        uint32_t size;
        double rpm;  // NaN: expect NaN
    } cases[] = {
        {"fpe2", bytes({0x21, 0xc0}), 2, 2160},
        {"fpe2", bytes({0x80, 0x00}), 2, 8192},  // not -8192
        {"fpe2", bytes({0xff, 0xff}), 2, 16383},
        {"flt ", bytes({0x00, 0xd0, 0x99, 0x45}), 4, 4922},
        {"flt ", bytes({0x00, 0x00, 0x80, 0x7f}), 4, INFINITY},
        {"flt ", bytes({0x00, 0x00, 0x80, 0xff}), 4, -INFINITY},
        {"flt ", bytes({0x00, 0x00, 0xc0, 0x7f}), 4, NAN},
        {"ui16", bytes({0x21, 0xc0}), 2, NAN},  // no speed type
        {"fpe2", bytes({0x21, 0xc0, 0x00}), 3, NAN},
    };
    for (const auto &c : cases) {
        const double rpm = reportedRpm(orvex::test::smcValue("F0Mx", c.type, c.size, c.held));
        // NaN is unequal even to itself, so EXPECT_EQ would fail on a right answer. The infinities
        // do compare equal and take the other branch.
        if (std::isnan(c.rpm))
            EXPECT_TRUE(std::isnan(rpm)) << c.type << " " << c.size;
        else
            EXPECT_EQ(rpm, c.rpm) << c.type << " " << c.size;
    }
}

// Both ends of the maximum's range, 1 and 20000, are usable. The row 0, -100 breaks two rules, its
// maximum being out of range and below its minimum, and fixes that the range is the one named. An
// infinite minimum passes "0 rpm or more" and is refused only by the comparison with the maximum.
TEST(FanLimits, NoFansLimitsAreRefusedNamingTheValues) {
    const struct {
        double minimum, maximum;
        std::string why;  // empty: usable
    } cases[] = {
        {2160, 6156, ""},
        {0, 1, ""},
        {3000, 3000, ""},  // a fan of one speed
        {1700, 20000, ""},
        {1700, INFINITY, "its maximum of infinity is no fan's (1 to 20000 rpm)"},
        {1700, NAN, "its maximum of NaN is no fan's (1 to 20000 rpm)"},
        {0, 0, "its maximum of 0 rpm is no fan's (1 to 20000 rpm)"},
        {0, 0.5, "its maximum of 0.5 rpm is no fan's (1 to 20000 rpm)"},
        {0, -100, "its maximum of -100 rpm is no fan's (1 to 20000 rpm)"},
        {1700, 20001, "its maximum of 20001 rpm is no fan's (1 to 20000 rpm)"},
        {1700, 1717987258, "its maximum of 1717987258 rpm is no fan's (1 to 20000 rpm)"},
        {NAN, 6156, "its minimum of NaN is no fan's (0 rpm or more)"},
        {-INFINITY, 6156, "its minimum of -infinity is no fan's (0 rpm or more)"},
        {-1, 6156, "its minimum of -1 rpm is no fan's (0 rpm or more)"},
        {8192, 6156, "its minimum of 8192 rpm is above its maximum of 6156 rpm"},
        {INFINITY, 6156, "its minimum of infinity is above its maximum of 6156 rpm"},
    };
    for (const auto &c : cases) EXPECT_EQ(unusableLimits(c.minimum, c.maximum), c.why) << c.minimum << " " << c.maximum;
}
