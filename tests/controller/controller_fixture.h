// Drives the built bundle as a monitoring host does: loads it by absolute
// path, finds the controller class by name, sends messages by selector and
// reads fields by name through the runtime.
#pragma once

#import <Foundation/Foundation.h>

#include "built_controller.h"
#include "controller_messages.h"
#include "smc.h"  // the SMCValue layout host and controller share
#include "stand_in_fixture.h"

#include <objc/runtime.h>

#include <cstring>
#include <string>
#include <vector>

// The list sort category the bundle adds, with its int result.
@interface NSArray (VXTSort)
- (int)compare:(NSArray *)other;
@end

namespace orvex::test {

// An exported symbol of the loaded bundle, or null.
void *bundleSymbol(const char *name);

// A scalar field read by name, as a host reads it.
template <typename T>
T field(id object, const char *name) {
    Ivar ivar = class_getInstanceVariable(object_getClass(object), name);
    T value{};
    if (ivar) std::memcpy(&value, reinterpret_cast<const char *>(object) + ivar_getOffset(ivar), sizeof value);
    return value;
}
// An object field read by name.
id objectField(id object, const char *name);
inline int resultOf(id controller) { return field<int>(controller, "result"); }

// NSArray of NSStrings from C texts, and back.
NSArray *strings(const std::vector<std::string> &texts);
std::vector<std::string> texts(NSArray *strings);

// An emulated SMC per test, and an autorelease pool around each test body.
class ControllerTest : public StandInTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new controller, autoreleased (the pool ends with the test).
    Controller make();
    // The same, already told its candidates, names and priorities.
    Controller configured(NSArray *keys, NSDictionary *names, NSDictionary *priorities);
    // The connection of each "op=open" line so far, in order.
    std::vector<std::string> openedConnections() const;

    NSAutoreleasePool *pool_ = nil;
};

}  // namespace orvex::test
