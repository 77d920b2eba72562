// Many controllers, many readings, each inside an autorelease pool: after
// warm-up the number of live objects stays as it was, and so does resident
// memory (except under AddressSanitizer, whose allocator moves it by hundreds
// of kilobytes on its own; LeakSanitizer reports lost plain allocations there).
#import "controller_fixture.h"
#include "resident_memory.h"

#include <gtest/gtest.h>

using namespace orvex::test;

namespace {

// Foundation's allocation statistics; NSDebug.h declares them only without NDEBUG.
extern "C" {
BOOL GSDebugAllocationActive(BOOL active);
int GSDebugAllocationCount(Class cls);
Class *GSDebugAllocationClassList(void);
const char *GSDebugAllocationList(BOOL changeFlag);
}

// Objects of every class alive now, counted by Foundation's allocation statistics.
long liveObjects() {
    long live = 0;
    for (Class *cls = GSDebugAllocationClassList(); cls && *cls; ++cls) live += GSDebugAllocationCount(*cls);
    return live;
}

class Memory : public ControllerTest {
protected:
    // One host session: a controller created, configured, read from every way, released.
    void session() {
        NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
        Controller controller = [[controllerClass() alloc] init];
        [controller setSupportedtKeys:keys_];
        [controller setKeyDisplayNames:names_];
        [controller setKeyPriorities:priorities_];
        [controller findSupportedKeys];
        for (int reading = 0; reading < 5; ++reading) {
            NSAutoreleasePool *inner = [[NSAutoreleasePool alloc] init];
            [controller getTemps];
            [controller getTempValues];
            [controller getFans];
            [controller fanKeys];
            [controller getFanValues];
            [controller getValuesForKeys:keys_ dataLength:2];
            SMCValue value;
            [controller dataForKey:@"TC0D" returnData:&value];
            [controller convertFanValue:value];
            [inner drain];
        }
        [controller release];
        [pool drain];
    }

    NSArray *keys_ = nil;
    NSDictionary *names_ = nil;
    NSDictionary *priorities_ = nil;
};

TEST_F(Memory, ControllersAndReadingsKeepNothing) {
    ScopedEnv noTrace("SMC_TRACE", std::nullopt);  // the trace file would only grow
    useProfile(
        "  F0Ac  [fpe2]  (bytes 0e 10)\n"
        "  F0ID  [{fds]  (bytes 4c 65 66 74)\n"
        "  FNum  [ui8 ]  (bytes 01)\n"
        "  TC0D  [sp78]  (bytes 2d 80)\n"
        "  TC0P  [sp78]  (bytes 30 00)\n");
    keys_ = strings({"TC0D", "TC0P", "TB0T"});
    names_ = [NSDictionary dictionaryWithObjectsAndKeys:@"CPU Diode", @"TC0D", @"CPU Proximity", @"TC0P", nil];
    priorities_ = [NSDictionary
        dictionaryWithObjectsAndKeys:[NSNumber numberWithInt:1], @"TC0D", [NSNumber numberWithInt:2], @"TC0P", nil];

    GSDebugAllocationActive(YES);
    // Warm-up: caches, pools and allocator arenas fill.
    auto batch = [this] {
        for (int i = 0; i < 500; ++i) session();
        return residentBytes();
    };
    for (int b = 0; b < 2; ++b) batch();
    const long objects = liveObjects();
    const long settled = batch();
    long growth = 0;
    for (int b = 0; b < 6; ++b) growth = batch() - settled;
    GSDebugAllocationActive(NO);

    EXPECT_EQ(liveObjects(), objects) << GSDebugAllocationList(NO);
#ifndef __SANITIZE_ADDRESS__
    // One lost small allocation per session would be well over this.
    EXPECT_LT(growth, 96 * 1024) << "resident memory grew by " << growth << " bytes";
#else
    (void)growth;
#endif
}

}  // namespace
