#include "foundation_text.h"

namespace orvex::monitor {

std::string utf8Of(id value) {
    if (!value || ![value isKindOfClass:[NSString class]]) return {};
    NSData *bytes = [(NSString *)value dataUsingEncoding:NSUTF8StringEncoding];
    return bytes ? std::string(static_cast<const char *>([bytes bytes]), [bytes length]) : std::string();
}

NSString *foundationString(const std::string &text) {
    return [[[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding] autorelease];
}

}  // namespace orvex::monitor
