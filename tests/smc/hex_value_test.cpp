#include "hex_value.h"

#include <gtest/gtest.h>

#include <string>

using orvex::smc::valueFromHex;

TEST(HexValue, ConvertsPairsAsStrtolDoes) {
    struct Case {
        std::string text;
        uint32_t size;
        std::string bytes;
    } cases[] = {
        {"00ff", 2, std::string("\x00\xff", 2)},
        {"7", 0, ""},                     // no complete pair
        {"zz", 1, std::string(1, '\0')},  // a pair with no digit gives 0
        {"0a0b0", 2, "\x0a\x0b"},         // odd length: the last digit is ignored
        {"", 0, ""},
        {" f-1+a", 3, "\x0f\xff\x0a"},  // leading blank and signs, as strtol takes them
        {"1z", 1, "\x01"},              // stops at the first non-digit
        {std::string(64, 'a'), 32, std::string(32, '\xaa')},
    };
    for (const auto &c : cases) {
        SMCValue value{};
        ASSERT_TRUE(valueFromHex(c.text.c_str(), &value)) << c.text;
        EXPECT_EQ(value.size, c.size) << c.text;
        EXPECT_EQ(std::string(value.bytes, c.bytes.size()), c.bytes) << c.text;
    }
}

TEST(HexValue, RefusesMoreThan64DigitsWhole) {
    SMCValue value{};
    value.size = 7;
    value.bytes[0] = 0x11;
    EXPECT_FALSE(valueFromHex(std::string(65, '1').c_str(), &value));
    EXPECT_EQ(value.size, 7u);
    EXPECT_EQ(value.bytes[0], 0x11);
}
