#import "controller_fixture.h"

#include <dlfcn.h>

namespace orvex::test {

void *bundleSymbol(const char *name) {
    controllerClass();  // loads the bundle
    return dlsym(RTLD_DEFAULT, name);
}

id objectField(id object, const char *name) {
    Ivar ivar = class_getInstanceVariable(object_getClass(object), name);
    return ivar ? object_getIvar(object, ivar) : nil;
}

NSArray *strings(const std::vector<std::string> &texts) {
    NSMutableArray *list = [NSMutableArray array];
    for (const std::string &text : texts) [list addObject:[NSString stringWithUTF8String:text.c_str()]];
    return list;
}

std::vector<std::string> texts(NSArray *strings) {
    std::vector<std::string> out;
    for (NSUInteger i = 0; i < [strings count]; ++i) out.push_back([[strings objectAtIndex:i] UTF8String]);
    return out;
}

void ControllerTest::SetUp() { pool_ = [[NSAutoreleasePool alloc] init]; }

void ControllerTest::TearDown() { [pool_ drain]; }

Controller ControllerTest::make() { return [[[controllerClass() alloc] init] autorelease]; }

Controller ControllerTest::configured(NSArray *keys, NSDictionary *names, NSDictionary *priorities) {
    Controller controller = make();
    [controller setSupportedtKeys:keys];
    [controller setKeyDisplayNames:names];
    [controller setKeyPriorities:priorities];
    return controller;
}

std::vector<std::string> ControllerTest::openedConnections() const {
    std::vector<std::string> handles;
    for (auto &line : trace("open")) handles.push_back(line.at("conn"));
    return handles;
}

}  // namespace orvex::test
