// Raw values of many keys of one size, on conn2.
#import "OrvexIntelControllerOrvexDesk.h"

#include "held_bytes.h"
#import "key_text.h"

using orvex::smc::heldBytes;
using orvex::controller::readKey;
using orvex::controller::typeText;

@implementation OrvexIntelControllerOrvexDesk (BatchQuery)

- (NSMutableArray *)getValuesForKeys:(NSArray *)keys dataLength:(int)length {
    NSMutableArray *entries = [NSMutableArray array];
    const NSUInteger count = [keys count];
    for (NSUInteger i = 0; i < count; ++i) {
        NSString *key = [keys objectAtIndex:i];
        SMCValue value;
        result = readKey(key, &value, conn2);
        if (result != 0 || static_cast<long long>(value.size) != length) continue;

        NSMutableArray *entry = [NSMutableArray arrayWithObjects:key, typeText(value), nil];
        // A length above 32 gives the 32 bytes the record holds.
        for (int b = 0; b < heldBytes(value); ++b)
            [entry addObject:[NSNumber numberWithInt:static_cast<signed char>(value.bytes[b])]];
        [entries addObject:entry];
    }
    return entries;
}

@end
