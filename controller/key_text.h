// Between the host's strings and the access layer's 8-bit texts.
#import <Foundation/Foundation.h>

#include "smc.h"

namespace orvex::controller {

// Reads the key named by `key` on `handle`: its first four bytes in the
// default C string encoding (characters it cannot hold become substitutes,
// so a key never turns into a null text).
kern_return_t readKey(NSString *key, SMCValue *value, io_connect_t handle);

// The value's type up to its NUL, as a string. Bytes the default encoding
// refuses are taken as Latin-1, so there is always a string.
NSString *typeText(const SMCValue &value);

}  // namespace orvex::controller
