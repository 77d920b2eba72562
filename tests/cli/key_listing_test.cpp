// The listing of every key: what it prints, what it asks the driver, that
// a listing loaded back as a profile lists the same lines, and that one
// which fails says so.
#include <gtest/gtest.h>

#include "case_name.h"
#include "golden_file.h"
#include "smc_program.h"

using orvex::test::readFile;
using orvex::test::SmcProgramTest;

namespace {

class KeyListing : public SmcProgramTest {
protected:
    // Lists, loads the listing as the profile, and lists again; returns the
    // first listing.
    std::string expectReplays(const std::string &profile) {
        useProfile(profile);
        auto first = smc({"-l"});
        EXPECT_EQ(first.status, 0);
        EXPECT_FALSE(first.out.empty());
        useProfile(first.out);
        clearTrace();
        auto second = smc({"-l"});
        EXPECT_EQ(second.out, first.out);
        EXPECT_EQ(second.err, "");
        return first.out;
    }
};

const std::string kNoKey = "\\x00\\x00\\x00\\x00";  // an index call names no key

// A listing that fails anywhere says so and exits 1, having printed only the
// keys it read whole: never a key as zero bytes or "no data" for a read that
// failed, never a line dropped, never an empty listing that looks complete.
struct ListingFailure {
    const char *name;
    const char *fault;  // the profile's fail line
    std::string out;    // after the lines before the failure
    std::vector<std::string> calls;
};

const char *const kFourKeys =
    "  AAAA  [ui8 ]  1 (bytes 01)\n"
    "  BBBB  [ui16]  2 (bytes 00 02)\n"
    "  CCCC  [fpe2]  900 (bytes 0e 10)\n"
    "  DDDD  [ui32]  7 (bytes 00 00 00 07)\n";
const std::string kCountLine = "  #KEY  [ui32]  5 (bytes 00 00 00 05)\n";
const std::vector<std::string> kThroughAAAA = {"9:#KEY",      "5:#KEY",            //
                                               "8:" + kNoKey, "9:#KEY", "5:#KEY",  //
                                               "8:" + kNoKey, "9:AAAA", "5:AAAA"};

std::vector<std::string> throughAAAAThen(std::vector<std::string> more) {
    std::vector<std::string> calls = kThroughAAAA;
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

const ListingFailure kListingFailures[] = {
    {"CountInfo", "fail info #KEY e00002d6", "Error: SMCPrintAll() = e00002d6\n", {"9:#KEY"}},
    {"CountBytes", "fail read #KEY e00002ca", "Error: SMCPrintAll() = e00002ca\n", {"9:#KEY", "5:#KEY"}},
    {"Index", "fail index 2 e00002c0", kCountLine + "  AAAA  [ui8 ]  1 (bytes 01)\nError: SMCPrintAll() = e00002c0\n",
     throughAAAAThen({"8:" + kNoKey})},
    {"KeyInfo", "fail info BBBB e00002d6",
     kCountLine + "  AAAA  [ui8 ]  1 (bytes 01)\nError: SMCPrintAll() = e00002d6\n",
     throughAAAAThen({"8:" + kNoKey, "9:BBBB"})},
    {"KeyBytes", "fail read BBBB e00002d6",
     kCountLine + "  AAAA  [ui8 ]  1 (bytes 01)\nError: SMCPrintAll() = e00002d6\n",
     throughAAAAThen({"8:" + kNoKey, "9:BBBB", "5:BBBB"})},
    {"Busy", "fail read BBBB e00002d5", kCountLine + "  AAAA  [ui8 ]  1 (bytes 01)\nError: SMCPrintAll() = e00002d5\n",
     throughAAAAThen({"8:" + kNoKey, "9:BBBB", "5:BBBB"})},
};

void PrintTo(const ListingFailure &c, std::ostream *os) { *os << c.name; }

class KeyListingFailure : public KeyListing, public ::testing::WithParamInterface<ListingFailure> {};

TEST_P(KeyListingFailure, SaysSoAndStopsThere) {
    const auto &c = GetParam();
    useProfile(std::string(kFourKeys) + c.fault + "\n");
    auto result = smc({"-l"});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(callSummary(), c.calls);
    auto calls = this->calls();
    for (size_t i = 0, index = 0; i < calls.size(); ++i)
        if (calls[i].at("cmd") == "8") {
            EXPECT_EQ(calls[i].at("index"), std::to_string(index++));
        }
}

INSTANTIATE_TEST_SUITE_P(Cli, KeyListingFailure, ::testing::ValuesIn(kListingFailures), orvex::test::caseName);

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

TEST_F(KeyListing, ShippedT2LaptopReplays) {
    // The whole listing is expected/macbookpro-t2.listing: fan speeds and the
    // other "flt " keys print as singles with two decimals.
    orvex::test::expectGolden(SMC_EXPECTED_OUTPUT "/macbookpro-t2.listing", expectReplays(readFile(SMC_T2_PROFILE)));
    EXPECT_EQ(calls().size(), 2u + 3u * 37u);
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

// Control bytes, and the backslash and quote that the profile format
// escapes, list as "\xNN", so the listing loads back as the same keys.
TEST_F(KeyListing, ControlBytesInKeysReplay) {
    // "\x01" alone ends at its NUL and pads to four like a short key.
    const std::string listing = expectReplays(
        "  \\x01\\x00\\x00\\x00  [ui8 ]  (bytes 01)\n"
        "  \\x1b[2J  [ui8 ]  (bytes 02)\n"
        "  \\xff\\x7fZ\\x08  [\\x80ui8]  (bytes 03)\n"
        "  F\\x0d\\x0a!  [fpe2]  900 (bytes 0e 10)\n"
        "  \\x5cx41  [ui8 ]  (bytes 04)\n"
        "  Q\\x22\\x5cQ  [\\x5cui8]  (bytes 05)\n");
    EXPECT_EQ(listing,
              "  \\x01     [ui8 ]  1 (bytes 01)\n"
              "  \\x1b[2J  [ui8 ]  2 (bytes 02)\n"
              "  #KEY  [ui32]  7 (bytes 00 00 00 07)\n"
              "  F\\x0d\\x0a!  [fpe2]  900 (bytes 0e 10)\n"
              "  Q\\x22\\x5cQ  [\\x5cui8]  (bytes 05)\n"
              "  \\x5cx41  [ui8 ]  4 (bytes 04)\n"
              "  \\xff\\x7fZ\\x08  [\\x80ui8]  (bytes 03)\n");
}

}  // namespace
