#import "key_text.h"

#include <cstring>

namespace orvex::controller {

kern_return_t readKey(NSString *key, SMCValue *value, io_connect_t handle) {
    char text[5] = {};
    NSData *bytes = [key dataUsingEncoding:[NSString defaultCStringEncoding] allowLossyConversion:YES];
    if (bytes) std::memcpy(text, [bytes bytes], std::min<NSUInteger>([bytes length], 4));  // a nil key reads as ""
    return SMCReadKey2(text, value, handle);
}

NSString *typeText(const SMCValue &value) {
    NSString *text = [NSString stringWithCString:value.type encoding:[NSString defaultCStringEncoding]];
    return text ? text : [NSString stringWithCString:value.type encoding:NSISOLatin1StringEncoding];
}

}  // namespace orvex::controller
