// The bundle as a host finds it: class, fields, selectors and their type
// encodings, the list sort category, and the exported access functions.
#import "controller_fixture.h"

#include <gtest/gtest.h>

using namespace orvex::test;

namespace {

TEST(Bundle, LoadsByAbsolutePathAndNamesItsController) {
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    Class cls = controllerClass();
    ASSERT_NE(cls, Nil);
    EXPECT_TRUE([sensorBundle() isLoaded]);
    EXPECT_EQ(cls, NSClassFromString(@"OrvexIntelControllerOrvexDesk"));
    EXPECT_EQ(cls, [sensorBundle() classNamed:@"OrvexIntelControllerOrvexDesk"]);
    EXPECT_EQ(class_getSuperclass(cls), [NSObject class]);
    [pool drain];
}

TEST(Bundle, FieldsHaveTheirNamesTypesAndOrder) {
    unsigned count = 0;
    Ivar *ivars = class_copyIvarList(controllerClass(), &count);
    std::vector<std::pair<std::string, std::string>> fields;
    for (unsigned i = 0; i < count; ++i) fields.emplace_back(ivar_getName(ivars[i]), ivar_getTypeEncoding(ivars[i]));
    free(ivars);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"supported", "c"},
        {"availableKeys", "@\"NSMutableArray\""},
        {"supportedKeys", "@\"NSMutableArray\""},
        {"keyDisplayNames", "@\"NSMutableDictionary\""},
        {"priorities", "@\"NSMutableDictionary\""},
        {"conn2", "I"},
        {"result", "i"},
    };
    EXPECT_EQ(fields, expected);
}

TEST(Bundle, MessagesHaveTheSignaturesHostsBindTo) {
    struct Message {
        Class cls;
        const char *selector;
        const char *types;
    };
    Class controller = controllerClass();
    const Message messages[] = {
        {controller, "init", "@16@0:8"},
        {controller, "dealloc", "v16@0:8"},
        {controller, "setSupportedtKeys:", "v24@0:8@16"},
        {controller, "setKeyDisplayNames:", "v24@0:8@16"},
        {controller, "setKeyPriorities:", "v24@0:8@16"},
        {controller, "isSupported", "c16@0:8"},
        {controller, "connection", "I16@0:8"},
        {controller, "dataForKey:returnData:", "v32@0:8@16^{?=[5c]I[5c][32c]}24"},
        {controller, "findSupportedKeys", "v16@0:8"},
        {controller, "getTemps", "@16@0:8"},
        {controller, "getTempValues", "@16@0:8"},
        {controller, "getFans", "@16@0:8"},
        {controller, "fanKeys", "@16@0:8"},
        {controller, "getFanName:", "@20@0:8i16"},
        {controller, "getFanValues", "@16@0:8"},
        {controller, "convertFanValue:", "i68@0:8{?=[5c]I[5c][32c]}16"},
        {controller, "getValuesForKeys:dataLength:", "@28@0:8@16i24"},
        {[NSArray class], "compare:", "i24@0:8@16"},
    };
    for (const Message &m : messages) {
        Method method = class_getInstanceMethod(m.cls, sel_registerName(m.selector));
        ASSERT_NE(method, nullptr) << m.selector;
        EXPECT_STREQ(method_getTypeEncoding(method), m.types) << m.selector;
    }
}

TEST(Bundle, PairsCompareByFirstElementIgnoringCase) {
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    ASSERT_NE(controllerClass(), Nil);  // loads the category
    NSArray *diode = [NSArray arrayWithObjects:@"CPU Diode", [NSNumber numberWithInt:50], nil];
    NSArray *proximity = [NSArray arrayWithObjects:@"cpu Proximity", [NSNumber numberWithInt:40], nil];
    NSArray *shouting = [NSArray arrayWithObjects:@"CPU PROXIMITY", [NSNumber numberWithInt:1], nil];
    NSArray *empty = [NSArray array];
    struct Case {
        NSArray *left, *right;
        int expected;
    };
    const Case cases[] = {
        {diode, proximity, -1}, {proximity, diode, 1}, {proximity, shouting, 0},
        {empty, diode, 0},      {diode, empty, 0},  // no first element: never a raise
    };
    for (const Case &c : cases) EXPECT_EQ([c.left compare:c.right], c.expected);
    [pool drain];
}

TEST(Bundle, ExportsTheAccessFunctionsWithCLinkage) {
    std::vector<const char *> names = {"SMCOpen",        "SMCClose",   "smc_init",    "smc_close",   "SMCCall",
                                       "SMCCall2",       "SMCReadKey", "SMCReadKey2", "SMCWriteKey", "SMCWriteKey2",
                                       "SMCWriteSimple", "_strtoul",   "_strtof",     "_ultostr",    "conn"};
#ifdef ORVEX_BUNDLE_HAS_CLI
    names.insert(names.end(), {"main_deac", "usage", "printVal", "SMCReadIndexCount", "SMCPrintAll", "SMCPrintFans"});
#endif
    for (const char *name : names) EXPECT_NE(bundleSymbol(name), nullptr) << name;

    auto strtoul = reinterpret_cast<uint32_t (*)(const char *, int, int)>(bundleSymbol("_strtoul"));
    ASSERT_NE(strtoul, nullptr);
    EXPECT_EQ(strtoul("\x00\x00\x02\xa5", 4, 10), 677u);
}

}  // namespace
