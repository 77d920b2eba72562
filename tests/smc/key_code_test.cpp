#include "key_code.h"
#include "fan_key_name.h"
#include "smc.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using orvex::smc::copyKey;
using orvex::smc::keyCode;

TEST(KeyCode, PacksFirstCharacterMostSignificant) {
    struct Case {
        const char *key;
        uint32_t code;
    } cases[] = {
        {"FS! ", 0x46532120},  // the trailing blank is the low byte
        {"TC0D", 0x54433044},
        {"#KEY", 0x234b4559},
        {"F0I", 0x46304900},  // a short key fills with 0
        {"", 0},
        {"TC0Dxyz", 0x54433044},  // only the first four count
        {"\xff\x80\x01\x7f", 0xff80017f},
    };
    for (const auto &c : cases) EXPECT_EQ(keyCode(c.key), c.code) << c.key;
}

TEST(KeyCode, UltostrGivesTheFourCharactersBack) {
    char text[5];
    std::memset(text, 'x', sizeof text);
    _ultostr(text, keyCode("FS! "));
    EXPECT_STREQ(text, "FS! ");
    _ultostr(text, keyCode("ui8"));
    EXPECT_EQ(std::memcmp(text, "ui8\0", 5), 0);
}

TEST(KeyCode, KeyTextIsTheCodeBack) {
    for (const char *key : {"FS! ", "TC0D", "#KEY", "\xff\x80\x01\x7f"}) {
        char text[5];
        std::memset(text, 'x', sizeof text);
        orvex::smc::keyText(keyCode(key), text);
        EXPECT_EQ(std::memcmp(text, key, 5), 0) << key;
    }
    char text[5];
    orvex::smc::keyText(keyCode("ui8"), text);
    EXPECT_EQ(std::memcmp(text, "ui8\0", 5), 0);
}

TEST(KeyCode, CopyKeyCutsAndTerminates) {
    char key[5];
    std::memset(key, 'x', sizeof key);
    copyKey(key, "TC0Dxyz");
    EXPECT_EQ(std::memcmp(key, "TC0D", 5), 0);
    std::memset(key, 'x', sizeof key);
    copyKey(key, "AB");
    EXPECT_EQ(std::memcmp(key, "AB\0\0", 5), 0);
}

// Fan key names read as "F%d" and the suffix would, for any fan number; the
// code is the name's first four characters.
TEST(FanKeyName, DecimalFanNumberThenSuffix) {
    struct Case {
        int fan;
        const char *suffix, *name, *codeText;
    } cases[] = {
        {0, "Ac", "F0Ac", "F0Ac"},
        {9, "Md", "F9Md", "F9Md"},
        {10, "Ac", "F10Ac", "F10A"},
        {-1, "ID", "F-1ID", "F-1I"},
        {INT_MAX, "Tg", "F2147483647Tg", "F214"},
        {INT_MIN, "Mn", "F-2147483648Mn", "F-21"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(orvex::smc::fanKeyName(c.fan, c.suffix).text, c.name) << c.fan;
        EXPECT_EQ(orvex::smc::fanKeyCode(c.fan, c.suffix), keyCode(c.codeText)) << c.fan;
    }
    static_assert(orvex::smc::fanKeyCode(1, "Mx") == keyCode("F1Mx"));
    // Fans counted from the driver's files are unsigned: the same names, up
    // to the largest number.
    const struct {
        unsigned fan;
        const char *suffix, *name, *codeText;
    } counted[] = {
        {0u, "Ac", "F0Ac", "F0Ac"},
        {10u, "ID", "F10ID", "F10I"},
        {UINT_MAX, "Tg", "F4294967295Tg", "F429"},
    };
    for (const auto &c : counted) {
        EXPECT_STREQ(orvex::smc::fanKeyName(c.fan, c.suffix).text, c.name) << c.fan;
        EXPECT_EQ(orvex::smc::fanKeyCode(c.fan, c.suffix), keyCode(c.codeText)) << c.fan;
    }
}
