// The sensor controller a monitoring host loads from OrvexIntel.bundle and
// drives by message name. The class name, the fields (names, types, order:
// the host reads them through the runtime), the selectors and their types
// are the host's interface. Manual reference counting: returned objects are
// autoreleased and never kept; the four collections are owned.
#import <Foundation/Foundation.h>

#include "smc.h"

@interface OrvexIntelControllerOrvexDesk : NSObject {
    signed char supported;                 // 1 when conn2 opened
    NSMutableArray *availableKeys;         // candidate keys: a copy of the host's list
    NSMutableArray *supportedKeys;         // candidates that gave a reading; absent without an SMC
    NSMutableDictionary *keyDisplayNames;  // key -> display name: a copy, amended by discovery
    NSMutableDictionary *priorities;       // key -> group 1 to 4: a copy
    io_connect_t conn2;                    // the controller's own connection
    int result;                            // outcome of opening conn2, then the last recorded read status
}

// Lifecycle: init opens conn2 and, if that worked, the shared connection;
// dealloc releases the collections and closes both.
- (id)init;
- (void)dealloc;

// Configuration: each replaces its field with a mutable copy of the argument
// (nil leaves the field absent).
- (void)setSupportedtKeys:(NSArray *)keys;  // spelled so; fills availableKeys
- (void)setKeyDisplayNames:(NSDictionary *)names;
- (void)setKeyPriorities:(NSDictionary *)keyPriorities;

// Queries and the raw read.
- (signed char)isSupported;
- (io_connect_t)connection;
// Reads `key` on conn2 into *value; records nothing in `result`.
- (void)dataForKey:(NSString *)key returnData:(SMCValue *)value;
@end

@interface OrvexIntelControllerOrvexDesk (Temperatures)
// Adds the candidates that read positive to supportedKeys, then sets the
// heat-sink display names that depend on "TC0D" and "TC1D".
- (void)findSupportedKeys;
// {"CPU"} when "TC0D" can be read, else an empty list.
- (NSArray *)getTemps;
// Four lists, for priorities 1 to 4, of (display name, whole degrees) pairs
// sorted by name without regard to case.
- (NSMutableArray *)getTempValues;
@end

@interface OrvexIntelControllerOrvexDesk (Fans)
// "Fan %i" for each fan counted by "FNum"; empty if it cannot be read.
- (NSArray *)getFans;
// "F%iAc" for each fan; records the "FNum" read in `result`.
- (NSArray *)fanKeys;
// The printable characters of "F%dID", or "Fan %i" when there are none.
- (NSMutableString *)getFanName:(int)fan;
// Fan name -> speed text in revolutions per minute.
- (NSDictionary *)getFanValues;
// The fan speed a held value encodes; no SMC access.
- (int)convertFanValue:(SMCValue)value;
@end

@interface OrvexIntelControllerOrvexDesk (BatchQuery)
// For each key whose value is `length` bytes: (key, type, byte, byte, ...),
// bytes as signed numbers; other keys are left out.
- (NSMutableArray *)getValuesForKeys:(NSArray *)keys dataLength:(int)length;
@end
