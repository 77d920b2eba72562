// The listing of every key: what it prints, what it asks the driver, and
// that a listing loaded back as a profile lists the same lines.
#include <gtest/gtest.h>

#include "smc_program.h"

using orvex::test::readFile;
using orvex::test::SmcProgramTest;

namespace {

class KeyListing : public SmcProgramTest {
protected:
    // Lists, loads the listing as the profile, and lists again.
    void expectReplays(const std::string &profile) {
        useProfile(profile);
        auto first = smc({"-l"});
        ASSERT_EQ(first.status, 0);
        ASSERT_FALSE(first.out.empty());
        useProfile(first.out);
        clearTrace();
        auto second = smc({"-l"});
        EXPECT_EQ(second.out, first.out);
        EXPECT_EQ(second.err, "");
    }
};

const std::string kNoKey = "\\x00\\x00\\x00\\x00";  // an index call names no key

TEST_F(KeyListing, SkipsFailingIndexesAndPrintsFailedReads) {
    useProfile(
        "  AAAA  [ui8 ]  1 (bytes 01)\n"
        "  BBBB  [ui16]  2 (bytes 00 02)\n"
        "  CCCC  [fpe2]  900 (bytes 0e 10)\n"
        "  DDDD  [ui32]  7 (bytes 00 00 00 07)\n"
        "fail index 2 e00002c0\n"
        "fail info CCCC e00002d6\n"
        "fail read DDDD e00002d6\n");
    auto result = smc({"-l"});
    EXPECT_EQ(result.out,
              "  #KEY  [ui32]  5 (bytes 00 00 00 05)\n"
              "  AAAA  [ui8 ]  1 (bytes 01)\n"
              "  CCCC  [    ]  no data\n"
              "  DDDD  [ui32]  0 (bytes 00 00 00 00)\n");
    EXPECT_EQ(result.status, 0);
    // At most three driver calls per key: the index, then the read.
    EXPECT_EQ(callSummary(), (std::vector<std::string>{"9:#KEY", "5:#KEY",                 //
                                                       "8:" + kNoKey, "9:#KEY", "5:#KEY",  //
                                                       "8:" + kNoKey, "9:AAAA", "5:AAAA",  //
                                                       "8:" + kNoKey,                      //
                                                       "8:" + kNoKey, "9:CCCC",            //
                                                       "8:" + kNoKey, "9:DDDD", "5:DDDD"}));
    auto c = calls();
    for (size_t i = 0, index = 0; i < c.size(); ++i)
        if (c[i].at("cmd") == "8") {
            EXPECT_EQ(c[i].at("index"), std::to_string(index++));
        }
}

TEST_F(KeyListing, UnreadableCountListsNothing) {
    useProfile("  AAAA  [ui8 ]  1 (bytes 01)\nfail info #KEY e00002d6\n");
    auto result = smc({"-l"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(callSummary(), (std::vector<std::string>{"9:#KEY"}));
}

TEST_F(KeyListing, CountIsTheKeysOwnValue) {
    // A "#KEY" smaller than the table limits the walk.
    useProfile("  #KEY  [ui32]  (bytes 00 00 00 02)\n  AAAA  [ui8 ]  (bytes 01)\n  BBBB  [ui8 ]  (bytes 02)\n");
    EXPECT_EQ(smc({"-l"}).out, "  #KEY  [ui32]  2 (bytes 00 00 00 02)\n  AAAA  [ui8 ]  1 (bytes 01)\n");
}

TEST_F(KeyListing, ShippedLaptopReplays) {
    expectReplays(readFile(SMC_SHIPPED_PROFILE));
    // 56 keys, three calls each, and two for the count.
    EXPECT_EQ(calls().size(), 2u + 3u * 56u);
}

TEST_F(KeyListing, ValuesAboveHeldBytesReplay) {
    expectReplays(
        "  BIG!  [ch8*]  (bytes 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 "
        "1a 1b 1c 1d 1e 1f 20 +8 more)\n"
        "  F0Ac  [fpe2]  900 (bytes 0e 10)\n"
        "  OSK0  [ch8*]  no data\n"
        "  WIDE  [ui32]  (bytes 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
        "00 00 00 00 00 00 01 00 +1 more)\n");
}

}  // namespace
