// Temperature discovery and readings, on conn2.
#import "NSArray+VXTSort.h"
#import "OrvexIntelControllerOrvexDesk.h"

#import "key_text.h"
#include "sensor_values.h"

using orvex::controller::readKey;
using orvex::controller::Temperature;
using orvex::controller::temperatureOf;

namespace {

// Display names that discovery sets, in order, when `condition` was found.
struct NameOverride {
    NSString *condition;
    NSString *key;
    NSString *name;
};

const NameOverride kNameOverrides[] = {
    {@"TC0D", @"TC0H", @"CPU A Heatsink"},
    {@"TC0D", @"TCAH", @"CPU Heatsink 1"},
    {@"TC1D", @"TCBH", @"CPU Heatsink 2"},
};

constexpr int kGroups = 4;  // priorities 1 to 4

NSComparisonResult comparePairs(id a, id b, void *) {
    return static_cast<NSComparisonResult>([static_cast<NSArray *>(a) compare:static_cast<NSArray *>(b)]);
}

}  // namespace

@implementation OrvexIntelControllerOrvexDesk (Temperatures)

- (void)findSupportedKeys {
    for (NSUInteger i = 0, count = [availableKeys count]; i < count; ++i) {
        NSString *key = [availableKeys objectAtIndex:i];
        SMCValue value;
        result = readKey(key, &value, conn2);
        if (result == 0 && value.size != 0 && temperatureOf(value).readsPositive() &&
            ![supportedKeys containsObject:key])
            [supportedKeys addObject:key];
    }
    for (const NameOverride &override : kNameOverrides)
        if ([supportedKeys containsObject:override.condition])
            [keyDisplayNames setObject:override.name forKey:override.key];
}

- (NSArray *)getTemps {
    SMCValue value;
    result = SMCReadKey2("TC0D", &value, conn2);
    return result == 0 ? [NSArray arrayWithObject:@"CPU"] : [NSArray array];
}

- (NSMutableArray *)getTempValues {
    NSMutableArray *groups[kGroups];
    for (NSMutableArray *&group : groups) group = [NSMutableArray array];

    for (NSUInteger i = 0, count = [supportedKeys count]; i < count; ++i) {
        NSString *key = [supportedKeys objectAtIndex:i];
        SMCValue value;
        result = readKey(key, &value, conn2);
        if (result != 0 || value.size == 0) continue;
        const Temperature temperature = temperatureOf(value);
        if (!temperature.readsNonZero()) continue;
        const int priority = [[priorities objectForKey:key] intValue];  // missing: 0
        if (priority < 1 || priority > kGroups) continue;
        // A key without a display name is listed under its own text, so every pair has a name.
        NSString *name = [keyDisplayNames objectForKey:key];
        if (name == nil) name = key;
        [groups[priority - 1]
            addObject:[NSArray arrayWithObjects:name, [NSNumber numberWithInt:temperature.wholeDegrees()], nil]];
    }

    NSMutableArray *list = [NSMutableArray arrayWithCapacity:kGroups];
    for (NSMutableArray *group : groups) {
        // Sorted through a function: the runtime's selector sort would read compare:'s int as a wider result.
        [group sortUsingFunction:comparePairs context:NULL];
        [list addObject:group];
    }
    return list;
}

@end
