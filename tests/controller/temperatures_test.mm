// Temperature discovery, display-name overrides, grouped readings and getTemps.
#import "controller_fixture.h"

#include <gtest/gtest.h>

using namespace orvex::test;

namespace {

using Pairs = std::vector<std::pair<std::string, int>>;

// getTempValues as plain values: four groups of (name, degrees).
std::vector<Pairs> groupsOf(NSArray *list) {
    std::vector<Pairs> groups;
    for (NSUInteger g = 0; g < [list count]; ++g) {
        NSArray *group = [list objectAtIndex:g];
        Pairs pairs;
        for (NSUInteger i = 0; i < [group count]; ++i) {
            NSArray *pair = [group objectAtIndex:i];
            EXPECT_EQ([pair count], 2u);
            pairs.emplace_back([[pair objectAtIndex:0] UTF8String], [[pair objectAtIndex:1] intValue]);
        }
        groups.push_back(pairs);
    }
    return groups;
}

NSDictionary *priorities(const std::vector<std::pair<const char *, int>> &entries) {
    NSMutableDictionary *map = [NSMutableDictionary dictionary];
    for (auto &[key, priority] : entries)
        [map setObject:[NSNumber numberWithInt:priority] forKey:[NSString stringWithUTF8String:key]];
    return map;
}

NSDictionary *names(const std::vector<std::pair<const char *, const char *>> &entries) {
    NSMutableDictionary *map = [NSMutableDictionary dictionary];
    for (auto &[key, name] : entries)
        [map setObject:[NSString stringWithUTF8String:name] forKey:[NSString stringWithUTF8String:key]];
    return map;
}

class Temperatures : public ControllerTest {
protected:
    // Writes hex bytes to a key through the bundle's exported function, on conn2.
    void write(Controller c, const char *key, const char *hex) {
        auto writeSimple = reinterpret_cast<kern_return_t (*)(const char *, const char *, io_connect_t)>(
            bundleSymbol("SMCWriteSimple"));
        ASSERT_EQ(writeSimple(key, hex, [c connection]), 0);
    }
};

// Each key's bytes decide whether discovery takes it.
constexpr const char *kThresholds =
    "  TA0P  [sp78]  (bytes 2d 80)\n"  // 45.5: positive, 45
    "  TB0P  [sp78]  (bytes 00 ff)\n"  // just under one degree: neither
    "  TC0P  [sp78]  (bytes 01 00)\n"  // one degree: positive, 1
    "  TD0P  [sp78]  (bytes ff 00)\n"  // -1 degree: not positive
    "  TE0P  [sp78]  no data\n"        // size 0
    "  TF0P  [ui8 ]  (bytes 7f)\n"     // one byte: the second reads as 0
    "fail info TG0P e00002c0\n"
    "fail read TH0P e00002d6\n"
    "  TH0P  [sp78]  (bytes 30 00)\n";

TEST_F(Temperatures, DiscoveryTakesKeysThatReadPositive) {
    useProfile(kThresholds);
    Controller c = configured(strings({"TA0P", "TB0P", "TC0P", "TD0P", "TE0P", "TF0P", "TG0P", "TH0P", "TA0P"}),
                              names({}), priorities({}));
    clearTrace();
    [c findSupportedKeys];
    EXPECT_EQ(texts(objectField(c, "supportedKeys")), (std::vector<std::string>{"TA0P", "TC0P", "TF0P"}));
    EXPECT_EQ(resultOf(c), 0);  // the last candidate read
    // At most two calls per candidate, all on conn2; one when the first fails.
    auto summary = callSummary();
    EXPECT_EQ(summary.size(), 2u * 9 - 1);
    EXPECT_EQ(std::count(summary.begin(), summary.end(), "9:TG0P"), 1);
    EXPECT_EQ(std::count(summary.begin(), summary.end(), "5:TG0P"), 0);
    for (auto &call : calls()) EXPECT_EQ(call.at("conn"), std::to_string([c connection]));
}

TEST_F(Temperatures, DiscoveryLeavesTheLastStatusAndOnlyAdds) {
    useProfile(kThresholds);
    Controller c = configured(strings({"TA0P", "TH0P"}), names({}), priorities({}));
    [c findSupportedKeys];
    EXPECT_EQ(resultOf(c), static_cast<int>(0xe00002d6));

    // A found key stays even when it no longer reads; new candidates are appended once.
    write(c, "TA0P", "0000");
    [c setSupportedtKeys:strings({"TC0P", "TA0P", "TC0P"})];
    [c findSupportedKeys];
    [c findSupportedKeys];
    EXPECT_EQ(texts(objectField(c, "supportedKeys")), (std::vector<std::string>{"TA0P", "TC0P"}));
    EXPECT_EQ(resultOf(c), 0);

    // No candidates: no read, result as it was.
    [c getTemps];
    [c setSupportedtKeys:strings({"TG0P"})];
    [c findSupportedKeys];
    const int before = resultOf(c);
    clearTrace();
    [c setSupportedtKeys:[NSArray array]];
    [c findSupportedKeys];
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(resultOf(c), before);
}

TEST_F(Temperatures, OverridesDependOnWhatDiscoveryFound) {
    struct Case {
        std::vector<std::string> candidates;
        std::vector<std::string> named;  // the heat-sink keys that get a name
    };
    const Case cases[] = {
        {{"TC0D", "TC1D"}, {"TC0H", "TCAH", "TCBH"}},
        {{"TC0D"}, {"TC0H", "TCAH"}},
        {{"TC1D"}, {"TCBH"}},
        {{"TC2D"}, {}},  // reads zero: not found
        {{}, {}},
    };
    const std::map<std::string, std::string> overrideNames = {
        {"TC0H", "CPU A Heatsink"}, {"TCAH", "CPU Heatsink 1"}, {"TCBH", "CPU Heatsink 2"}};
    useProfile(
        "  TC0D  [sp78]  (bytes 2d 80)\n"
        "  TC1D  [sp78]  (bytes 2c 00)\n"
        "  TC2D  [sp78]  (bytes 00 00)\n");
    for (const Case &k : cases) {
        Controller c = configured(strings(k.candidates), names({{"TC0D", "CPU Diode"}}), priorities({}));
        [c findSupportedKeys];
        NSDictionary *held = objectField(c, "keyDisplayNames");
        EXPECT_EQ([held count], 1 + k.named.size());
        for (const std::string &key : k.named)
            EXPECT_STREQ([[held objectForKey:[NSString stringWithUTF8String:key.c_str()]] UTF8String],
                         overrideNames.at(key).c_str());
    }
}

TEST_F(Temperatures, OverridesNeedNamesAndGoWhenNamesAreSetAgain) {
    useProfile("  TC0D  [sp78]  (bytes 2d 80)\n");
    Controller c = make();
    [c setSupportedtKeys:strings({"TC0D"})];
    [c findSupportedKeys];  // no names set yet
    EXPECT_EQ(objectField(c, "keyDisplayNames"), nil);

    [c setKeyDisplayNames:names({{"TC0D", "CPU Diode"}})];
    [c findSupportedKeys];
    EXPECT_EQ([objectField(c, "keyDisplayNames") count], 3u);
    [c setKeyDisplayNames:names({{"TC0D", "CPU Diode"}})];
    EXPECT_EQ([objectField(c, "keyDisplayNames") count], 1u);
}

TEST_F(Temperatures, ReadingsComeInFourSortedGroupsByPriority) {
    useProfile(
        "  TA0P  [sp78]  (bytes 2d 80)\n"
        "  TB0P  [sp78]  (bytes 28 00)\n"
        "  TC0D  [sp78]  (bytes 32 40)\n"
        "  TC0P  [sp78]  (bytes 30 00)\n"
        "  TG0D  [sp78]  (bytes 3c 00)\n"
        "  TN0P  [sp78]  (bytes 20 00)\n"
        "  TX0P  [sp78]  (bytes 21 00)\n");
    Controller c = configured(
        strings({"TC0P", "TC0D", "TA0P", "TB0P", "TG0D", "TN0P", "TX0P"}),
        names({{"TC0P", "cpu Proximity"},
               {"TC0D", "CPU Diode"},
               {"TA0P", "Ambient"},
               {"TB0P", "Battery"},
               {"TG0D", "GPU Diode"},
               {"TN0P", "Northbridge"}}),
        priorities({{"TC0P", 1}, {"TC0D", 1}, {"TA0P", 3}, {"TG0D", 5}, {"TN0P", 0}, {"TX0P", 4}}));  // TB0P has none
    [c findSupportedKeys];
    const std::vector<Pairs> expected = {
        {{"CPU Diode", 50}, {"cpu Proximity", 48}},
        {},
        {{"Ambient", 45}},
        {{"TX0P", 33}},  // no display name: listed under its key
    };
    EXPECT_EQ(groupsOf([c getTempValues]), expected);
    EXPECT_EQ(groupsOf([c getTempValues]), expected);  // read afresh, same again
}

TEST_F(Temperatures, ReadingsFollowTheSmcAndSkipWhatFails) {
    useProfile(
        "  TA0P  [sp78]  (bytes 2d 80)\n"
        "  TB0P  [sp78]  (bytes 30 00)\n"
        "  TC0P  [sp78]  (bytes 31 00)\n");
    Controller c = configured(strings({"TA0P", "TB0P", "TC0P"}), names({{"TA0P", "A"}, {"TB0P", "B"}, {"TC0P", "C"}}),
                              priorities({{"TA0P", 2}, {"TB0P", 2}, {"TC0P", 2}}));
    [c findSupportedKeys];
    write(c, "TA0P", "ff00");  // -1 degree: still reported
    write(c, "TB0P", "00ff");  // reads zero: dropped
    clearTrace();
    EXPECT_EQ(groupsOf([c getTempValues]), (std::vector<Pairs>{{}, {{"A", -1}, {"C", 49}}, {}, {}}));
    EXPECT_EQ(calls().size(), 6u);  // two per supported key
    for (auto &call : calls()) EXPECT_EQ(call.at("conn"), std::to_string([c connection]));
    EXPECT_EQ(resultOf(c), 0);
}

TEST_F(Temperatures, ReadingsRecordTheirStatusOnlyWhenTheyRead) {
    useProfile(
        "  TA0P  [sp78]  (bytes 2d 80)\n"
        "fail info TC0D e00002c0\n");
    Controller c = configured(strings({"TA0P"}), names({{"TA0P", "A"}}), priorities({{"TA0P", 1}}));
    [c findSupportedKeys];
    [c getTemps];
    ASSERT_EQ(resultOf(c), static_cast<int>(0xe00002c0));
    [c getTempValues];
    EXPECT_EQ(resultOf(c), 0);  // the status of the TA0P read

    // With no supported keys: four empty groups, no read, result kept.
    Controller none = make();
    [none getTemps];
    clearTrace();
    EXPECT_EQ(groupsOf([none getTempValues]), std::vector<Pairs>(4));
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(resultOf(none), static_cast<int>(0xe00002c0));
}

TEST_F(Temperatures, GetTempsAsksForTheCpuDiode) {
    useProfile("  TC0D  [sp78]  (bytes 2d 80)\n");
    Controller c = make();
    clearTrace();
    EXPECT_EQ(texts([c getTemps]), std::vector<std::string>{"CPU"});
    EXPECT_EQ(callSummary(), (std::vector<std::string>{"9:TC0D", "5:TC0D"}));
    EXPECT_EQ(resultOf(c), 0);

    writeFile(profile_, profileText() + "fail info TC0D e00002c0\n");
    Controller failing = make();
    EXPECT_EQ([[failing getTemps] count], 0u);
    EXPECT_EQ(resultOf(failing), static_cast<int>(0xe00002c0));
}

}  // namespace
