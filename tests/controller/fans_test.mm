// Fan count, names, keys and speeds; the shared connection and conn2.
#import "controller_fixture.h"
#include "smc_values.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

using namespace orvex::test;

namespace {

std::map<std::string, std::string> mapOf(NSDictionary *speeds) {
    std::map<std::string, std::string> out;
    NSArray *names = [speeds allKeys];
    for (NSUInteger i = 0; i < [names count]; ++i) {
        NSString *name = [names objectAtIndex:i];
        out[std::string([name UTF8String])] = [[speeds objectForKey:name] UTF8String];
    }
    return out;
}

SMCValue valueOf(const std::string &bytes, uint32_t size, const char *type = "fpe2") {
    return smcValue("", type, size, bytes);
}

class Fans : public ControllerTest {};

constexpr const char *kTwoFans =
    "  F0Ac  [fpe2]  (bytes 0e 10)\n"
    "  F0ID  [{fds]  (bytes 00 10 00 00 4c 65 66 74 20 20 00)\n"
    "  F1Ac  [fpe2]  (bytes 1f 40)\n"
    "  F1ID  [{fds]  (bytes 00 20 00 20 20 00)\n"
    "  FNum  [ui8 ]  (bytes 02)\n";

TEST_F(Fans, ListsNamesKeysAndSpeeds) {
    useProfile(kTwoFans);
    Controller c = make();
    EXPECT_EQ(texts([c getFans]), (std::vector<std::string>{"Fan 0", "Fan 1"}));
    EXPECT_EQ(texts([c fanKeys]), (std::vector<std::string>{"F0Ac", "F1Ac"}));
    EXPECT_STREQ([[c getFanName:0] UTF8String], "Left");
    EXPECT_STREQ([[c getFanName:1] UTF8String], "Fan 1");  // blanks and zeros only
    EXPECT_TRUE([[c getFanName:0] isKindOfClass:[NSMutableString class]]);
    EXPECT_TRUE([[c getFans] isKindOfClass:[NSMutableArray class]]);
    EXPECT_EQ(mapOf([c getFanValues]), (std::map<std::string, std::string>{{"Left", "900"}, {"Fan 1", "2000"}}));
}

TEST_F(Fans, CountAndSpeedsUseTheSharedConnectionAndNamesConn2) {
    useProfile(kTwoFans);
    Controller c = make();
    const std::string own = std::to_string([c connection]);
    const std::string shared = openedConnections().at(1);
    clearTrace();
    [c getFanValues];
    // Two calls for the count, then per fan two for the speed and two for the name.
    EXPECT_EQ(callSummary(), (std::vector<std::string>{"9:FNum", "5:FNum", "9:F0Ac", "5:F0Ac", "9:F0ID", "5:F0ID",
                                                       "9:F1Ac", "5:F1Ac", "9:F1ID", "5:F1ID"}));
    for (auto &call : calls()) EXPECT_EQ(call.at("conn"), call.at("key").substr(2) == "ID" ? own : shared);
}

TEST_F(Fans, ShippedT2LaptopSpeedsUnderDefaultNames) {
    std::ifstream in(SMC_T2_PROFILE);
    ASSERT_TRUE(in) << SMC_T2_PROFILE;
    useProfile(std::string(std::istreambuf_iterator<char>(in), {}));
    Controller c = make();
    // No F%dID keys: each fan takes its default name.
    EXPECT_STREQ([[c getFanName:0] UTF8String], "Fan 0");
    EXPECT_EQ(mapOf([c getFanValues]), (std::map<std::string, std::string>{{"Fan 0", "2530"}, {"Fan 1", "2398"}}));
    EXPECT_EQ(resultOf(c), 0);
}

TEST_F(Fans, NamesKeepOnlyCharactersAboveTheBlank) {
    useProfile(
        "  F0ID  [{fds]  (bytes 41 80 ff 7f 1f 21 42 00 43)\n"
        // 40 bytes reported, 32 held: the name is made of the held ones
        "  F1ID  [ch8*]  (bytes 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 "
        "61 61 61 62 +8 more)\n"
        "  FNum  [ui8 ]  (bytes 02)\n"
        "fail info F2ID e00002c0\n");
    Controller c = make();
    EXPECT_STREQ([[c getFanName:0] UTF8String], "A\x7f!BC");
    EXPECT_STREQ([[c getFanName:1] UTF8String], (std::string(31, 'a') + "b").c_str());
    EXPECT_STREQ([[c getFanName:2] UTF8String], "Fan 2");  // unreadable
    EXPECT_STREQ([[c getFanName:7] UTF8String], "Fan 7");  // unknown key: size 0
}

TEST_F(Fans, FanTenReadsItsSpeedFromF10A) {
    useProfile(
        "  F10A  [fpe2]  (bytes 0e 10)\n"
        "  F10I  [{fds]  (bytes 54 65 6e)\n"
        "  FNum  [ui8 ]  (bytes 0b)\n");
    Controller c = make();
    EXPECT_EQ([c getFans].count, 11u);
    EXPECT_STREQ([[[c fanKeys] lastObject] UTF8String], "F10Ac");
    clearTrace();
    std::map<std::string, std::string> speeds = mapOf([c getFanValues]);
    EXPECT_EQ(speeds.size(), 11u);
    EXPECT_EQ(speeds["Ten"], "900");
    EXPECT_EQ(speeds["Fan 9"], "0");  // an unknown key has no bytes
    auto summary = callSummary();
    EXPECT_EQ(std::count(summary.begin(), summary.end(), "5:F10A"), 1);
    EXPECT_EQ(std::count(summary.begin(), summary.end(), "5:F10I"), 1);
}

TEST_F(Fans, TwoFansWithOneNameGiveTheLaterSpeed) {
    useProfile(
        "  F0Ac  [fpe2]  (bytes 0e 10)\n"
        "  F0ID  [{fds]  (bytes 4d 61 69 6e)\n"
        "  F1Ac  [fpe2]  (bytes ff 04)\n"
        "  F1ID  [{fds]  (bytes 20 4d 61 69 6e)\n"
        "  FNum  [ui8 ]  (bytes 02)\n");
    Controller c = make();
    EXPECT_EQ(mapOf([c getFanValues]), (std::map<std::string, std::string>{{"Main", "-63"}}));
}

// A count whose reported size is 2^31 is read from its 32 held bytes, as the
// command line reads it, not from none.
TEST_F(Fans, ACountOfHugeSizeIsReadFromItsHeldBytes) {
    std::string bytes;
    for (int i = 0; i < 31; ++i) bytes += " 00";
    useProfile(
        "  F0Ac  [fpe2]  (bytes 0e 10)\n  F1Ac  [fpe2]  (bytes 1f 40)\n"
        "  FNum  [ui32]  (bytes" +
        bytes + " 02 +2147483616 more)\n");
    Controller c = make();
    EXPECT_EQ(texts([c getFans]), (std::vector<std::string>{"Fan 0", "Fan 1"}));
    EXPECT_EQ(texts([c fanKeys]), (std::vector<std::string>{"F0Ac", "F1Ac"}));
    EXPECT_EQ(resultOf(c), 0);
}

TEST_F(Fans, CountFailuresGiveEmptyResults) {
    struct Case {
        const char *profile;
        int result;  // after fanKeys and getFanValues
    };
    const Case cases[] = {
        {"  FNum  [ui8 ]  (bytes 00)\n", 0},
        {"  FNum  [ui8 ]  (bytes 80 00 00 00)\n", 0},  // 2^31 counts as negative
        {"fail info FNum e00002c0\n", static_cast<int>(0xe00002c0)},
        {"  FNum  [ui8 ]  (bytes 02)\nfail read FNum e00002d6\n", static_cast<int>(0xe00002d6)},
    };
    for (const Case &k : cases) {
        useProfile(std::string(k.profile) + "fail info TC0D e00002bc\n");
        Controller c = make();
        [c getTemps];  // leaves result at e00002bc
        EXPECT_EQ([[c getFans] count], 0u) << k.profile;
        EXPECT_EQ(resultOf(c), static_cast<int>(0xe00002bc)) << "getFans records nothing";
        EXPECT_EQ([[c fanKeys] count], 0u);
        EXPECT_EQ(resultOf(c), k.result);
        [c getTemps];
        EXPECT_EQ([[c getFanValues] count], 0u);
        EXPECT_EQ(resultOf(c), k.result);
        [c getTemps];
        [c getFanName:0];
        EXPECT_EQ(resultOf(c), static_cast<int>(0xe00002bc)) << "getFanName: records nothing";
    }
}

TEST_F(Fans, ConvertFanValueDecodesAHeldValue) {
    useProfile("");
    Controller c = make();
    clearTrace();
    struct Case {
        std::string bytes;
        uint32_t size;
        int speed;
        const char *type = "fpe2";
    };
    const Case cases[] = {
        {"\x0e\x10", 2, 900},
        {"\x02\x34", 2, 141},
        {"\xff\x04", 2, -63},
        {"\x07", 1, 1},
        {"\x0e\x10", 0, 0},                     // what a failed read leaves
        {std::string(32, '\x7f'), 8, INT_MAX},  // far beyond an int: saturates
        {std::string(32, '\x80'), 8, INT_MIN},
        {std::string(32, '\x01'), 1000, INT_MAX},  // size above the held bytes
        {"\x0e\x10", 2, 900, ""},                  // no type: fixed point as ever
        // T2: a little-endian single, truncated; no speed below zero or for NaN.
        {std::string("\x00\x20\x1e\x45", 4), 4, 2530, "flt "},
        {std::string("\x66\x66\x1e\x45", 4), 4, 2534, "flt "},     // 2534.4
        {std::string("\x00\x00\xa0\xc0", 4), 4, 0, "flt "},        // -5
        {std::string("\x00\x00\xc0\x7f", 4), 4, 0, "flt "},        // NaN
        {std::string("\x00\x00\x80\x7f", 4), 4, INT_MAX, "flt "},  // +inf
        {std::string("\x00\x00\x00\x4f", 4), 4, INT_MAX, "flt "},  // 2^31
        {std::string("\x00\x20\x1e\x45", 4), 4, 133009, "flt"},    // no blank: not a single
        {std::string("\x0e\x10"), 2, 900, "flt "},                 // two bytes: fixed point
        {std::string("\x00\x20\x1e\x45", 4), 0, 0, "flt "},        // what a failed read leaves
    };
    for (const Case &k : cases)
        EXPECT_EQ([c convertFanValue:valueOf(k.bytes, k.size, k.type)], k.speed) << k.size << " [" << k.type << "]";
    EXPECT_TRUE(calls().empty());
}

}  // namespace
