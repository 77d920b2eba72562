// The fan report: count, five speeds and the mode per fan, and the driver
// calls it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "smc_program.h"

using orvex::test::readFile;
using orvex::test::SmcProgramTest;

namespace {

using FanReport = SmcProgramTest;

std::string fanBlock(int n, int actual, int min, int max, int safe, int target, const char *mode) {
    char block[256];
    std::snprintf(block, sizeof block,
                  "\nFan #%d:\n    Actual speed : %d\n    Minimum speed: %d\n    Maximum speed: %d\n"
                  "    Safe speed   : %d\n    Target speed : %d\n    Mode         : %s\n",
                  n, actual, min, max, safe, target, mode);
    return block;
}

// The mode of each fan, in report order.
std::vector<std::string> modes(const std::string &report) {
    std::vector<std::string> found;
    const std::string label = "    Mode         : ";
    for (size_t at = report.find(label); at != std::string::npos; at = report.find(label, at + 1)) {
        size_t start = at + label.size();
        found.push_back(report.substr(start, report.find('\n', start) - start));
    }
    return found;
}

std::string fanCount(int count) {
    char line[64];
    std::snprintf(line, sizeof line, "  FNum  [ui8 ]  (bytes %02x)\n", count);
    return line;
}

TEST_F(FanReport, MaskBitPicksForcedFans) {
    useProfile(
        "  FNum  [ui8 ]  2 (bytes 02)\n"
        "  FS!   [ui16]  (bytes 00 02)\n"
        "  F0Ac  [fpe2]  (bytes 0e 10)\n  F0Mn  [fpe2]  (bytes 07 d0)\n  F0Mx  [fpe2]  (bytes 60 30)\n"
        "  F0Sf  [fpe2]  (bytes 00 00)\n  F0Tg  [fpe2]  (bytes 0f a0)\n"
        "  F1Ac  [fpe2]  (bytes 1f 40)\n  F1Mn  [fpe2]  (bytes 1f 40)\n  F1Mx  [fpe2]  (bytes 59 10)\n"
        "  F1Tg  [fpe2]  (bytes ff 04)\n");
    auto result = smc({"-f"});
    EXPECT_EQ(result.out, "Total fans in system: 2\n" + fanBlock(0, 900, 500, 6156, 0, 1000, "auto") +
                              fanBlock(1, 2000, 2000, 5700, 0, -63, "forced"));
    EXPECT_EQ(result.status, 0);
    // Two calls for the count, then per fan two for each of the five speeds,
    // two for the absent mode key and two for the mask.
    EXPECT_EQ(callSummary(), (std::vector<std::string>{
                                 "9:FNum", "5:FNum",                                                              //
                                 "9:F0Ac", "5:F0Ac", "9:F0Mn", "5:F0Mn", "9:F0Mx", "5:F0Mx",                      //
                                 "9:F0Sf", "5:F0Sf", "9:F0Tg", "5:F0Tg", "9:F0Md", "5:F0Md", "9:FS! ", "5:FS! ",  //
                                 "9:F1Ac", "5:F1Ac", "9:F1Mn", "5:F1Mn", "9:F1Mx", "5:F1Mx",                      //
                                 "9:F1Sf", "5:F1Sf", "9:F1Tg", "5:F1Tg", "9:F1Md", "5:F1Md", "9:FS! ", "5:FS! "}));
}

TEST_F(FanReport, FansFrom16OnAreAuto) {
    // 34 fans, every mask bit set: only fans 0 to 15 are forced.
    useProfile(fanCount(34) + "  FS!   [ui16]  (bytes ff ff)\n");
    auto result = smc({"-f"});
    std::vector<std::string> expected(34, "auto");
    std::fill_n(expected.begin(), 16, "forced");
    EXPECT_EQ(modes(result.out), expected);
    // Fans 0 to 9 also look for their own mode key, absent here.
    EXPECT_EQ(calls().size(), 2u + 12u * 34u + 20u);
}

TEST_F(FanReport, FanTenReadsKeysCutToFour) {
    useProfile(fanCount(11) +
               "  F10A  [fpe2]  (bytes 0e 10)\n  F10M  [fpe2]  (bytes 07 d0)\n"
               "  F10S  [fpe2]  (bytes 00 04)\n  F10T  [fpe2]  (bytes 0f a0)\n");
    auto result = smc({"-f"});
    EXPECT_TRUE(result.out.ends_with(fanBlock(10, 900, 500, 500, 1, 1000, "auto"))) << result.out;
    auto words = callSummary();
    ASSERT_EQ(words.size(), 2u + 12u * 11u + 20u);
    // Fan 10 has no four-character mode key: its mode comes from the mask alone.
    EXPECT_EQ(std::vector<std::string>(words.end() - 12, words.end()),
              (std::vector<std::string>{"9:F10A", "5:F10A", "9:F10M", "5:F10M", "9:F10M", "5:F10M", "9:F10S", "5:F10S",
                                        "9:F10T", "5:F10T", "9:FS! ", "5:FS! "}));
}

TEST_F(FanReport, OwnModeKeyDecidesBeforeTheMask) {
    struct Case {
        const char *name;
        std::string keys;
        const char *mode;  // of fan 0
    } cases[] = {
        {"ForcedByModeKey", "  F0Md  [ui8 ]  (bytes 01)\n  FS!   [ui16]  (bytes 00 00)\n", "forced"},
        {"AutoByModeKeyOverMask", "  F0Md  [ui8 ]  (bytes 00)\n  FS!   [ui16]  (bytes 00 01)\n", "auto"},
        {"AnyNonZeroFirstByteForces", "  F0Md  [ui8 ]  (bytes 80)\n", "forced"},
        {"OnlyTheFirstByteCounts", "  F0Md  [ui16]  (bytes 00 01)\n  FS!   [ui16]  (bytes 00 01)\n", "auto"},
        {"EmptyModeKeyFallsBackToMask", "  F0Md  [ui8 ]  no data\n  FS!   [ui16]  (bytes 00 01)\n", "forced"},
        {"UnreadableModeKeyFallsBackToMask",
         "  F0Md  [ui8 ]  (bytes 00)\n  FS!   [ui16]  (bytes 00 01)\nfail read F0Md e00002d6\n", "forced"},
        {"NoModeKeyNoMaskIsAuto", "", "auto"},
    };
    for (const auto &c : cases) {
        useProfile(fanCount(1) + c.keys);
        EXPECT_EQ(modes(smc({"-f"}).out), std::vector<std::string>{c.mode}) << c.name;
    }
}

TEST_F(FanReport, FanTenIgnoresF10MAsModeKey) {
    // "F10Md" cut to four is the speed key F10M: fan 10 takes the mask.
    useProfile(fanCount(11) + "  F10M  [ui8 ]  (bytes 01)\n  FS!   [ui16]  (bytes 00 00)\n");
    EXPECT_EQ(modes(smc({"-f"}).out).back(), "auto");
}

TEST_F(FanReport, ShippedT2Laptop) {
    useProfile(readFile(SMC_T2_PROFILE));
    auto result = smc({"-f"});
    // No safe-speed key on this machine: it prints 0. The second fan is forced.
    EXPECT_EQ(result.out, "Total fans in system: 2\n" + fanBlock(0, 2530, 1836, 5616, 0, 2530, "auto") +
                              fanBlock(1, 2398, 1700, 5200, 0, 2400, "forced"));
    EXPECT_EQ(result.status, 0);
    // The mode keys answer, so "FS! " (absent) is never asked for.
    auto words = callSummary();
    EXPECT_EQ(std::count(words.begin(), words.end(), "9:FS! "), 0);
    EXPECT_EQ(std::count(words.begin(), words.end(), "5:F1Md"), 1);
}

TEST_F(FanReport, NoFans) {
    useProfile(fanCount(0));
    auto result = smc({"-f"});
    EXPECT_EQ(result.out, "Total fans in system: 0\n");
    EXPECT_EQ(result.status, 0);
}

TEST_F(FanReport, UnreadableCountIsGeneralError) {
    // Whatever the read's own status, the report fails with e00002bc.
    for (const char *fault : {"fail info FNum e00002d6\n", "fail read FNum e00002c1\n"}) {
        useProfile(fanCount(2) + fault);
        auto result = smc({"-f"});
        EXPECT_EQ(result.out, "Error: SMCPrintFans() = e00002bc\n") << fault;
        EXPECT_EQ(result.status, 0);
    }
}

TEST_F(FanReport, UnreadableSpeedsAndMaskPrintZeroAndAuto) {
    useProfile(fanCount(1) +
               "  FS!   [ui16]  (bytes 00 01)\n  F0Ac  [fpe2]  (bytes 0e 10)\n  F0Mn  [fpe2]  (bytes 07 d0)\n"
               "fail read F0Ac e00002d6\nfail info F0Mn e00002d6\nfail info \"FS! \" e00002d6\n");
    EXPECT_EQ(smc({"-f"}).out, "Total fans in system: 1\n" + fanBlock(0, 0, 0, 0, 0, 0, "auto"));
}

}  // namespace
