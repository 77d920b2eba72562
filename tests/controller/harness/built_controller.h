// The built sensor bundle, and a controller from it set up as a host sets it
// up before sampling: for the controller's suites, the soak and the
// benchmarks. Header only; ORVEX_BUNDLE_PATH is the bundle's folder.
#pragma once

#import <Foundation/Foundation.h>

#include "controller_messages.h"

namespace orvex::test {

// The bundle, loaded once per process (bundles are never unloaded).
inline NSBundle *sensorBundle() {
    static NSBundle *bundle = [[NSBundle alloc] initWithPath:@ORVEX_BUNDLE_PATH];
    return bundle;
}

// Its principal class, the controller.
inline Class controllerClass() { return [sensorBundle() principalClass]; }

// Tells `controller` its candidate `keys`, each key's display name (`names`,
// in the same order) and priorities 1 to 4 in turn, then runs discovery.
inline void prepareForSampling(Controller controller, NSArray *keys, NSArray *names) {
    NSMutableDictionary *displayNames = [NSMutableDictionary dictionary];
    NSMutableDictionary *priorities = [NSMutableDictionary dictionary];
    for (NSUInteger i = 0; i < [keys count]; ++i) {
        id key = [keys objectAtIndex:i];
        [displayNames setObject:[names objectAtIndex:i] forKey:key];
        [priorities setObject:[NSNumber numberWithInt:1 + static_cast<int>(i % 4)] forKey:key];
    }
    [controller setSupportedtKeys:keys];
    [controller setKeyDisplayNames:displayNames];
    [controller setKeyPriorities:priorities];
    [controller findSupportedKeys];
}

}  // namespace orvex::test
