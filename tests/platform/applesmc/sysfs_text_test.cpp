// The driver's text formats: what it prints parses, anything else is refused.
#include "sysfs_text.h"
#include "temperature_text.h"

#include "four_char_code.h"
#include "fpe2.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace orvex::platform::applesmc;
using namespace orvex::platform::sysfs;
using namespace std::string_literals;
using orvex::smc::fpe2FromRpm;
using orvex::smc::keyCode;
using orvex::smc::rpmFromFpe2;

namespace {

// Only the one newline the driver prints goes; any other stays for the parsers to refuse.
TEST(SysfsText, WithoutNewlineTakesOnlyTheLastOne) {
    const struct {
        std::string text, trimmed;
    } cases[] = {{"57\n", "57"}, {"57", "57"}, {"57\n\n", "57\n"}, {"\n", ""}, {"", ""}, {"\n57", "\n57"}};
    for (const auto &c : cases) EXPECT_EQ(withoutNewline(c.text), c.trimmed) << '"' << c.text << '"';
}

// The upper edge is exact: 4294967295 is the largest uint32_t and one more is refused, not wrapped
// to 0. The twenty nines overflow 64 bits as well, so a parser that only narrows a wider result
// would not be enough.
TEST(SysfsText, CountsAcceptOnlyWhatTheDriverPrints) {
    const struct {
        std::string text;
        std::optional<uint32_t> value;
    } cases[] = {
        {"57\n", 57u},
        {"0", 0u},
        {"4294967295\n", 4294967295u},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"-1\n", std::nullopt},
        {"12 \n", std::nullopt},
        {"4294967296", std::nullopt},
        {"3\n\n", std::nullopt},
        {"0x10", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(parseCount(c.text), c.value) << '"' << c.text << '"';
}

// A minus sign counts only in front of digits: alone it is no number, and inside one it refuses
// the whole text.
TEST(SysfsText, SignedMillidegrees) {
    EXPECT_EQ(parseSigned("53750\n"), 53750);
    EXPECT_EQ(parseSigned("-250\n"), -250);
    EXPECT_EQ(parseSigned("-"), std::nullopt);
    EXPECT_EQ(parseSigned("1-2"), std::nullopt);
}

// Readings from 128000 up are taken as the unsigned form of a negative value and lowered by
// 256000: 129000 gives -127000 and 255750 gives -250. At 256000 no signed byte of degrees is left
// to map to, so the text is refused.
TEST(SysfsText, TemperaturesOfEitherDriverAsSignedMillidegrees) {
    const struct {
        std::string text;
        std::optional<int32_t> milli;
    } cases[] = {
        {"53750\n", 53750},         {"-250\n", -250},
        {"127750\n", 127750},  // mainline: signed
        {"129000\n", -127000},      {"128000\n", -128000},
        {"255750\n", -250},  // 2.6.37 to 3.x: unsigned
        {"256000\n", std::nullopt}, {"1020000\n", std::nullopt},
        {"hot\n", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(parseTemperature(c.text), c.milli) << '"' << c.text << '"';
}

TEST(SysfsText, FourCharactersKeepBlanksAndPadShortNames) {
    EXPECT_EQ(parseFourChars("FS! \n"), keyCode("FS! "));
    EXPECT_EQ(parseFourChars("ui8 \n"), keyCode("ui8 "));
    EXPECT_EQ(parseFourChars("ui8\n"), keyCode("ui8"));  // a type ending in NUL, cut there by "%s"
    EXPECT_EQ(parseFourChars("\n"), 0u);
    EXPECT_EQ(parseFourChars("TC0DX\n"), std::nullopt);
    // The s suffix keeps the embedded NUL; a plain literal would end after "T" and test a short
    // name instead.
    EXPECT_EQ(parseFourChars("T\0C0"s), std::nullopt);
}

TEST(SysfsText, EncodingsRoundTripAtTheDriversResolution) {
    uint8_t raw[2];
    // Two fraction bits: 2160 * 4 = 8640 = 0x21c0, high byte first.
    fpe2FromRpm(2160, raw);
    EXPECT_EQ(raw[0], 0x21);
    EXPECT_EQ(raw[1], 0xc0);
    EXPECT_EQ(rpmFromFpe2(raw), 2160u);
    constexpr uint32_t kMaxRpm = orvex::smc::kFpe2SpeedLimit - 1;
    fpe2FromRpm(kMaxRpm, raw);
    EXPECT_EQ(rpmFromFpe2(raw), kMaxRpm);

    ASSERT_TRUE(sp78FromMillidegrees(53750, raw));  // 0x35c0 >> 6 = 215 quarter degrees
    EXPECT_EQ(raw[0], 0x35);
    EXPECT_EQ(raw[1], 0xc0);
    ASSERT_TRUE(sp78FromMillidegrees(-128000, raw));
    EXPECT_EQ(raw[0], 0x80);
    // 53751 is not a whole number of quarter degrees (250 millidegrees), so it is refused, not
    // rounded. 128000 is one step past the highest value, 127750, although -128000 still fits.
    EXPECT_FALSE(sp78FromMillidegrees(53751, raw));
    EXPECT_FALSE(sp78FromMillidegrees(128000, raw));
}

}  // namespace
