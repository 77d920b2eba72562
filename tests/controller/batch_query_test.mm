// Raw values of many keys of one size.
#import "controller_fixture.h"

#include <gtest/gtest.h>

using namespace orvex::test;

namespace {

class BatchQuery : public ControllerTest {};

// An entry as text: "KEY|type|b0,b1,...".
std::vector<std::string> entriesOf(NSArray *entries) {
    std::vector<std::string> out;
    for (NSUInteger i = 0; i < [entries count]; ++i) {
        NSArray *entry = [entries objectAtIndex:i];
        std::string text =
            std::string([[entry objectAtIndex:0] UTF8String]) + "|" + [[entry objectAtIndex:1] UTF8String] + "|";
        for (NSUInteger b = 2; b < [entry count]; ++b)
            text += (b > 2 ? "," : "") + std::to_string([[entry objectAtIndex:b] intValue]);
        out.push_back(text);
    }
    return out;
}

constexpr const char *kMachine =
    "  K1AB  [ui8 ]  (bytes 05)\n"
    "  K2AB  [ui16]  (bytes c8 7f)\n"
    "  K2CD  [ui8\\x00]  (bytes 80 ff)\n"
    "  K2EF  [\\xc0ab ]  (bytes 00 01)\n"
    "  K2GH  [ui16]  (bytes 01 02)\n"
    "  K0AB  [flag]  no data\n"
    "  KBIG  [ch8*]  (bytes 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c "
    "1d 1e 1f 20 +8 more)\n"
    "fail read K2GH e00002d6\n";

TEST_F(BatchQuery, GivesKeysOfTheAskedSizeWithSignedBytes) {
    useProfile(kMachine);
    Controller c = make();
    NSArray *keys = strings({"K2AB", "K1AB", "K2CD", "K2EF", "K2GH", "K0AB"});
    clearTrace();
    NSArray *entries = [c getValuesForKeys:keys dataLength:2];
    EXPECT_EQ(entriesOf(entries), (std::vector<std::string>{"K2AB|ui16|-56,127", "K2CD|ui8|-128,-1",
                                                            "K2EF|\xc3\x80"
                                                            "ab |0,1"}));
    EXPECT_EQ([[entries objectAtIndex:0] objectAtIndex:0], [keys objectAtIndex:0]);  // the host's own string
    EXPECT_EQ(resultOf(c), 0);                                                       // the last key read
    EXPECT_EQ(calls().size(), 2u * [keys count] - 0);
    for (auto &call : calls()) EXPECT_EQ(call.at("conn"), std::to_string([c connection]));

    [c getValuesForKeys:strings({"K2AB", "K2GH"}) dataLength:2];
    EXPECT_EQ(resultOf(c), static_cast<int>(0xe00002d6));
}

TEST_F(BatchQuery, LengthsAtTheEdges) {
    useProfile(kMachine);
    Controller c = make();
    NSArray *keys = strings({"K0AB", "K1AB", "KBIG", "NONE"});
    EXPECT_EQ(entriesOf([c getValuesForKeys:keys dataLength:0]),
              (std::vector<std::string>{"K0AB|flag|", "NONE||"}));  // an unknown key reports size 0
    std::string held;
    for (int b = 1; b <= 32; ++b) held += (b > 1 ? "," : "") + std::to_string(b);
    EXPECT_EQ(entriesOf([c getValuesForKeys:keys dataLength:40]), std::vector<std::string>{"KBIG|ch8*|" + held});
    EXPECT_TRUE(entriesOf([c getValuesForKeys:keys dataLength:-1]).empty());
}

TEST_F(BatchQuery, EmptyListReadsNothingAndKeepsResult) {
    useProfile(std::string(kMachine) + "fail info TC0D e00002bc\n");
    Controller c = make();
    [c getTemps];
    clearTrace();
    EXPECT_EQ([[c getValuesForKeys:[NSArray array] dataLength:2] count], 0u);
    EXPECT_EQ([[c getValuesForKeys:nil dataLength:2] count], 0u);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(resultOf(c), static_cast<int>(0xe00002bc));
}

}  // namespace
