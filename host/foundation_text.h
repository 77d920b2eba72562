// Text between Foundation strings and UTF-8 bytes, whole: a NUL inside a
// name is kept (and shown as the table escapes it), where UTF8String and
// stringWithUTF8String: stop at the first one.
#pragma once

#import <Foundation/Foundation.h>

#include <string>

namespace orvex::monitor {

// The UTF-8 bytes of `value`; empty for nil or anything but a string.
std::string utf8Of(id value);

// A string of the UTF-8 bytes `text`; nil if they are not UTF-8.
NSString *foundationString(const std::string &text);

}  // namespace orvex::monitor
