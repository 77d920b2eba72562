// Creation, configuration, the raw read and destruction.
#import "controller_fixture.h"

#include <gtest/gtest.h>

using namespace orvex::test;

namespace {

class Lifecycle : public ControllerTest {};

constexpr const char *kMachine =
    "  FNum  [ui8 ]  (bytes 01)\n"
    "  TC0D  [sp78]  (bytes 2d 80)\n";

io_connect_t sharedConnection() { return *static_cast<io_connect_t *>(bundleSymbol("conn")); }

TEST_F(Lifecycle, InitOpensOwnThenSharedConnection) {
    useProfile(kMachine);
    Controller c = make();
    EXPECT_EQ([c isSupported], 1);
    EXPECT_EQ(field<signed char>(c, "supported"), 1);
    EXPECT_EQ(resultOf(c), 0);
    auto opened = openedConnections();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(std::to_string([c connection]), opened[0]);
    EXPECT_EQ(field<io_connect_t>(c, "conn2"), [c connection]);
    EXPECT_EQ(std::to_string(sharedConnection()), opened[1]);
    // supportedKeys starts empty; the host's collections start absent.
    EXPECT_EQ([objectField(c, "supportedKeys") count], 0u);
    EXPECT_TRUE([objectField(c, "supportedKeys") isKindOfClass:[NSMutableArray class]]);
    EXPECT_EQ(objectField(c, "availableKeys"), nil);
    EXPECT_EQ(objectField(c, "keyDisplayNames"), nil);
    EXPECT_EQ(objectField(c, "priorities"), nil);
}

TEST_F(Lifecycle, DeallocClosesOwnThenSharedConnection) {
    useProfile(kMachine);
    Controller c = [[controllerClass() alloc] init];
    const std::string own = std::to_string([c connection]);
    const std::string shared = std::to_string(sharedConnection());
    [c setSupportedtKeys:strings({"TC0D"})];
    [c setKeyDisplayNames:[NSDictionary dictionary]];
    [c setKeyPriorities:[NSDictionary dictionary]];
    [c release];
    auto closed = trace("close");
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].at("conn"), own);
    EXPECT_EQ(closed[1].at("conn"), shared);
    EXPECT_EQ(closed[0].at("status"), "00000000");
    EXPECT_EQ(closed[1].at("status"), "00000000");
}

TEST_F(Lifecycle, WithoutSmcAnswersEverythingEmpty) {
    ScopedEnv noSmc("SMC_DEVICE", "none");
    Controller c = nil;
    EXPECT_EQ(capturedStdout([&] { c = [[controllerClass() alloc] init]; }), "Error: no SMC found\n");
    EXPECT_EQ([c isSupported], 0);
    EXPECT_EQ([c connection], 0u);
    EXPECT_EQ(resultOf(c), 1);
    EXPECT_EQ(objectField(c, "supportedKeys"), nil);
    EXPECT_TRUE(trace("open").empty());  // the shared connection was not opened

    [c setSupportedtKeys:strings({"TC0D"})];
    [c findSupportedKeys];
    EXPECT_EQ([[c getTemps] count], 0u);
    NSArray *groups = [c getTempValues];
    ASSERT_EQ([groups count], 4u);
    for (NSUInteger g = 0; g < 4; ++g) EXPECT_EQ([[groups objectAtIndex:g] count], 0u);
    EXPECT_EQ([[c getValuesForKeys:strings({"TC0D"}) dataLength:2] count], 0u);
    SMCValue value;
    std::memset(&value, 0x55, sizeof value);
    [c dataForKey:@"TC0D" returnData:&value];
    EXPECT_STREQ(value.key, "TC0D");
    EXPECT_EQ(value.size, 0u);

    // Destruction still closes conn2 (0) and the shared connection.
    const std::string shared = std::to_string(sharedConnection());
    [c release];
    auto closed = trace("close");
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_EQ(closed[0].at("conn"), "0");
    EXPECT_EQ(closed[1].at("conn"), shared);
}

TEST_F(Lifecycle, FailedOpenLeavesResultOne) {
    useProfile(std::string(kMachine) + "fail open e00002c5\n");
    Controller c = nil;
    EXPECT_EQ(capturedStdout([&] { c = make(); }), "Error: IOServiceOpen() = e00002c5\n");
    EXPECT_EQ([c isSupported], 0);
    EXPECT_EQ(resultOf(c), 1);
}

TEST_F(Lifecycle, SettersKeepTheirOwnMutableCopies) {
    useProfile(kMachine);
    Controller c = make();
    NSMutableArray *keys = [NSMutableArray arrayWithObject:@"TC0D"];
    NSMutableDictionary *names = [NSMutableDictionary dictionaryWithObject:@"CPU" forKey:@"TC0D"];
    [c setSupportedtKeys:keys];
    [c setKeyDisplayNames:names];
    [c setKeyPriorities:[NSDictionary dictionaryWithObject:[NSNumber numberWithInt:1] forKey:@"TC0D"]];
    [c setKeyPriorities:[NSDictionary dictionaryWithObject:[NSNumber numberWithInt:2] forKey:@"TC0P"]];
    [keys addObject:@"TC0P"];
    [names setObject:@"changed" forKey:@"TC0D"];

    id available = objectField(c, "availableKeys");
    EXPECT_NE(available, keys);
    EXPECT_TRUE([available isKindOfClass:[NSMutableArray class]]);
    EXPECT_EQ(texts(available), std::vector<std::string>{"TC0D"});
    EXPECT_TRUE([[objectField(c, "keyDisplayNames") objectForKey:@"TC0D"] isEqual:@"CPU"]);
    EXPECT_TRUE([objectField(c, "keyDisplayNames") isKindOfClass:[NSMutableDictionary class]]);
    NSDictionary *priorities = objectField(c, "priorities");
    EXPECT_EQ([priorities count], 1u);  // only the second map
    EXPECT_EQ([[priorities objectForKey:@"TC0P"] intValue], 2);
    EXPECT_TRUE(trace("call").empty());

    // Handing back the held object, and an absent argument.
    [c setSupportedtKeys:available];
    EXPECT_EQ(texts(objectField(c, "availableKeys")), std::vector<std::string>{"TC0D"});
    [c setKeyDisplayNames:nil];
    EXPECT_EQ(objectField(c, "keyDisplayNames"), nil);
}

TEST_F(Lifecycle, DataForKeyReadsOnConn2AndRecordsNothing) {
    useProfile(std::string(kMachine) +
               "  TB0T  [sp78]  (bytes 1e 00)\n"
               "fail info TX0X e00002c0\n"
               "fail read TB0T e00002d6\n"
               "fail info TC0D e00002bc\n");
    Controller c = make();
    [c getTemps];  // a failed read: result is now that status
    ASSERT_EQ(resultOf(c), static_cast<int>(0xe00002bc));
    clearTrace();

    struct Case {
        NSString *key;
        uint32_t size;
        const char *type;
        std::string bytes;
    };
    const Case cases[] = {
        {@"FNum", 1, "ui8 ", std::string("\x01\x00", 2)},
        {@"TX0X", 0, "", std::string(2, '\0')},      // key information failed: only the key
        {@"TB0T", 2, "sp78", std::string(2, '\0')},  // byte read failed: key, size and type
    };
    for (const Case &k : cases) {
        SMCValue value;
        std::memset(&value, 0x55, sizeof value);
        [c dataForKey:k.key returnData:&value];
        EXPECT_STREQ(value.key, [k.key UTF8String]);
        EXPECT_EQ(value.size, k.size);
        EXPECT_STREQ(value.type, k.type);
        EXPECT_EQ(std::string(value.bytes, k.bytes.size()), k.bytes);
        EXPECT_EQ(std::string(value.bytes + 2, 30), std::string(30, '\0'));
    }
    EXPECT_EQ(resultOf(c), static_cast<int>(0xe00002bc));
    for (auto &call : calls()) EXPECT_EQ(call.at("conn"), std::to_string([c connection]));
    EXPECT_EQ(callSummary(), (std::vector<std::string>{"9:FNum", "5:FNum", "9:TX0X", "9:TB0T", "5:TB0T"}));

    SMCValue none;
    [c dataForKey:nil returnData:&none];  // a nil key reads the empty key rather than crash
    EXPECT_STREQ(none.key, "");
    EXPECT_EQ(none.size, 0u);
}

}  // namespace
