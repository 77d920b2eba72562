// Fan count and speeds on the shared connection, fan names on conn2.
#import "OrvexIntelControllerOrvexDesk.h"

#include "fan_key_name.h"
#include "fixed_keys.h"
#include "float_value.h"
#include "held_bytes.h"
#import "key_text.h"

using orvex::smc::fanKeyName;
using orvex::smc::wholeFanSpeed;
using orvex::smc::heldBytes;

namespace {

// Reads the fan count on the shared connection; it is compared as signed.
kern_return_t readFanCount(int *count) {
    SMCValue value;
    kern_return_t status = SMCReadKey(orvex::smc::kFanCountKey.text, &value);
    *count = static_cast<int>(orvex::smc::unsignedValue(value));
    return status;
}

NSString *defaultFanName(int fan) { return [NSString stringWithFormat:@"Fan %i", fan]; }
NSString *actualSpeedKey(int fan) {
    return [NSString stringWithUTF8String:fanKeyName(fan, orvex::smc::kFanActual).text];
}

// A text for every fan (its default name or its speed key), or an empty list
// when the count cannot be read.
NSArray *fanTexts(NSString *(*textOf)(int fan), kern_return_t *status) {
    int count = 0;
    *status = readFanCount(&count);
    if (*status != 0) return [NSArray array];
    NSMutableArray *texts = [NSMutableArray array];
    for (int fan = 0; fan < count; ++fan) [texts addObject:textOf(fan)];
    return texts;
}

}  // namespace

@implementation OrvexIntelControllerOrvexDesk (Fans)

- (NSArray *)getFans {
    kern_return_t ignored;  // this message records nothing
    return fanTexts(defaultFanName, &ignored);
}

- (NSArray *)fanKeys {
    kern_return_t status;
    NSArray *keys = fanTexts(actualSpeedKey, &status);
    result = status;
    return keys;
}

- (NSMutableString *)getFanName:(int)fan {
    SMCValue value;
    SMCReadKey2(fanKeyName(fan, orvex::smc::kFanLabel).text, &value,
                conn2);  // a failed read leaves zero bytes: the default name

    // Only bytes above the blank, as signed characters (0x21 to 0x7F), and only the held ones.
    char name[SMC_VALUE_BYTES + 1] = {};
    size_t length = 0;
    for (int i = 0; i < heldBytes(value); ++i)
        if (static_cast<signed char>(value.bytes[i]) > ' ') name[length++] = value.bytes[i];

    if (length == 0) return [NSMutableString stringWithString:defaultFanName(fan)];
    return [NSMutableString stringWithCString:name encoding:NSASCIIStringEncoding];
}

- (NSDictionary *)getFanValues {
    int count = 0;
    result = readFanCount(&count);
    if (result != 0) return [NSDictionary dictionary];

    NSMutableDictionary *speeds = [NSMutableDictionary dictionary];
    for (int fan = 0; fan < count; ++fan) {
        SMCValue value;
        SMCReadKey(fanKeyName(fan, orvex::smc::kFanActual).text,
                   &value);  // a failed read decodes to 0; F10Ac reads F10A
        NSNumber *speed = [NSNumber numberWithInt:wholeFanSpeed(value)];
        [speeds setObject:[NSString stringWithFormat:@"%@", speed] forKey:[self getFanName:fan]];
    }
    return speeds;
}

- (int)convertFanValue:(SMCValue)value {
    return wholeFanSpeed(value);
}

@end
