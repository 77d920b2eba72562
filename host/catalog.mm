#include "catalog.h"

#import <Foundation/Foundation.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "foundation_text.h"
#include "plist_check.h"
#include "regular_file.h"

namespace orvex::monitor {
namespace {

// A catalog lists a few dozen keys in some KiB; far more is a mistake.
constexpr size_t kCatalogSizeLimit = size_t{1} << 20;
constexpr int kMinPriority = 1;
constexpr int kMaxPriority = 4;

bool isString(id value) { return value && [value isKindOfClass:[NSString class]]; }

// A number, or a string of decimal digits (old-style property lists have
// no number type).
bool integerOf(id value, int &out) {
    if (value && [value isKindOfClass:[NSNumber class]]) {
        double d = [(NSNumber *)value doubleValue];
        out = [(NSNumber *)value intValue];
        return d == out;
    }
    if (!isString(value)) return false;
    std::string digits = utf8Of(value);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
}

// The entry's fields, or the reason it is refused.
std::string entryFrom(id item, CatalogEntry &entry) {
    if (![item isKindOfClass:[NSDictionary class]]) return "is not a dictionary";
    NSDictionary *fields = item;
    id key = [fields objectForKey:@"key"], name = [fields objectForKey:@"name"];
    if (!isString(key)) return "has no key string";
    entry.key = utf8Of(key);
    entry.key.resize(std::min(entry.key.size(), entry.key.find('\0')));  // a key ends at a NUL, as an SMC's does
    if (entry.key.size() != 4 || [(NSString *)key length] != 4)
        return "key \"" + entry.key + "\" is not four ASCII characters";
    if (!isString(name) || [(NSString *)name length] == 0) return "key " + entry.key + " has no name";
    entry.name = utf8Of(name);
    if (!integerOf([fields objectForKey:@"priority"], entry.priority) || entry.priority < kMinPriority ||
        entry.priority > kMaxPriority)
        return "key " + entry.key + " has no priority from 1 to 4";
    return {};
}

Catalog parse(const std::string &path) {
    files::FileContents contents = files::readRegularFile(path, kCatalogSizeLimit);
    if (!contents.error.empty()) return {{}, "cannot be read: " + contents.error};
    if (std::string refused = checkPropertyList(contents.bytes); !refused.empty()) return {{}, refused};
    NSData *data = [NSData dataWithBytes:contents.bytes.data() length:contents.bytes.size()];
    NSError *error = nil;
    id plist = [NSPropertyListSerialization propertyListWithData:data
                                                         options:NSPropertyListImmutable
                                                          format:NULL
                                                           error:&error];
    if (!plist)
        return {{}, "is not a property list" + (error ? " (" + utf8Of([error localizedDescription]) + ")" : "")};
    if (![plist isKindOfClass:[NSDictionary class]]) return {{}, "is not a dictionary"};
    id sensors = [(NSDictionary *)plist objectForKey:@"sensors"];
    if (!sensors || ![sensors isKindOfClass:[NSArray class]]) return {{}, "has no \"sensors\" list"};
    NSArray *list = sensors;
    if ([list count] == 0) return {{}, "lists no sensors"};

    Catalog catalog;
    std::set<std::string> keys;
    for (NSUInteger i = 0; i < [list count]; ++i) {
        CatalogEntry entry;
        std::string reason = entryFrom([list objectAtIndex:i], entry);
        if (reason.empty() && !keys.insert(entry.key).second) reason = "key " + entry.key + " is listed twice";
        if (!reason.empty()) return {{}, "entry " + std::to_string(i + 1) + " " + reason};
        catalog.entries.push_back(std::move(entry));
    }
    return catalog;
}

}  // namespace

Catalog readCatalog(const std::string &path) {
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    Catalog catalog = parse(path);
    [pool drain];
    if (!catalog.error.empty()) catalog = {{}, "catalog " + path + " " + catalog.error};
    return catalog;
}

}  // namespace orvex::monitor
