#include "sensor_controller.h"

#import <Foundation/Foundation.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <sstream>
#include <string_view>

#include "captured_output.h"
#include "open_failure.h"

// The controller messages the monitor sends. The class does not declare
// this protocol; load() checks that it answers every message before use.
@protocol OrvexSensorControllerMessages <NSObject>
- (signed char)isSupported;
- (void)setSupportedtKeys:(NSArray *)keys;
- (void)setKeyDisplayNames:(NSDictionary *)names;
- (void)setKeyPriorities:(NSDictionary *)priorities;
- (void)findSupportedKeys;
- (NSMutableArray *)getTempValues;
- (NSArray *)getFans;
- (NSMutableString *)getFanName:(int)fan;
- (NSDictionary *)getFanValues;
@end

namespace orvex::monitor {
namespace {

using Controller = id<OrvexSensorControllerMessages>;

constexpr std::array kMessages{
    "isSupported",       "setSupportedtKeys:", "setKeyDisplayNames:",
    "setKeyPriorities:", "findSupportedKeys",  "getTempValues",
    "getFans",           "getFanName:",        "getFanValues",
};

// Autorelease pool for one unit of work.
class Pool {
public:
    Pool() : pool_([[NSAutoreleasePool alloc] init]) {}
    ~Pool() { [pool_ drain]; }
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

private:
    NSAutoreleasePool *pool_;
};

bool is(id value, Class cls) { return value && [value isKindOfClass:cls]; }

std::string text(id value) {
    const char *utf8 = is(value, [NSString class]) ? [(NSString *)value UTF8String] : nullptr;
    return utf8 ? utf8 : "";
}

NSString *string(const std::string &text) { return [NSString stringWithUTF8String:text.c_str()]; }

// A fan speed: the controller gives decimal text; a number is taken too.
bool speedOf(id value, int &rpm) {
    if (is(value, [NSNumber class])) {
        rpm = [(NSNumber *)value intValue];
        return true;
    }
    std::string digits = text(value);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), rpm);
    return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
}

// A reading pair: (name string, degrees number). Anything else is skipped.
bool readingOf(id pair, Reading &reading) {
    if (!is(pair, [NSArray class]) || [(NSArray *)pair count] < 2) return false;
    id name = [(NSArray *)pair objectAtIndex:0], degrees = [(NSArray *)pair objectAtIndex:1];
    if (!is(name, [NSString class]) || !is(degrees, [NSNumber class])) return false;
    reading = {text(name), [(NSNumber *)degrees intValue]};
    return true;
}

}  // namespace

SensorController::Loaded SensorController::load(const std::string &bundlePath) {
    CapturedOutput capture;
    Loaded loaded = create(bundlePath);
    loaded.printed = capture.release();
    if (!loaded.controller) {
        loaded.printed.clear();
    } else if (!loaded.controller->supported()) {
        loaded = {nullptr, openFailure(loaded.printed, "the controller reached no SMC"), {}};
    }
    return loaded;
}

SensorController::Loaded SensorController::create(const std::string &bundlePath) {
    Pool pool;
    auto refused = [](std::string why) { return Loaded{nullptr, std::move(why), {}}; };
    std::string where = "bundle " + bundlePath;
    NSBundle *bundle = [NSBundle bundleWithPath:string(bundlePath)];
    if (!bundle || ![bundle load]) return refused(where + " cannot be loaded");
    Class cls = [bundle classNamed:string(kControllerClass)];
    if (!cls) return refused(where + " has no class " + kControllerClass);
    for (const char *message : kMessages)
        if (![cls instancesRespondToSelector:NSSelectorFromString(string(message))])
            return refused(where + ": class " + kControllerClass + " does not answer " + message);
    id controller = [[cls alloc] init];
    if (!controller) return refused(where + ": class " + kControllerClass + " gave no controller");
    return {std::unique_ptr<SensorController>(new SensorController(controller)), {}, {}};
}

SensorController::~SensorController() {
    Pool pool;
    [(Controller)controller_ release];
}

bool SensorController::supported() const {
    Pool pool;
    return [(Controller)controller_ isSupported] != 0;
}

void SensorController::configure(const Catalog &catalog) {
    Pool pool;
    Controller controller = (Controller)controller_;
    NSMutableArray *keys = [NSMutableArray array];
    NSMutableDictionary *names = [NSMutableDictionary dictionary];
    NSMutableDictionary *priorities = [NSMutableDictionary dictionary];
    for (const CatalogEntry &entry : catalog.entries) {
        NSString *key = string(entry.key);
        [keys addObject:key];
        [names setObject:string(entry.name) forKey:key];
        [priorities setObject:[NSNumber numberWithInt:entry.priority] forKey:key];
    }
    [controller setSupportedtKeys:keys];
    [controller setKeyDisplayNames:names];
    [controller setKeyPriorities:priorities];
    [controller findSupportedKeys];

    // Fans keep their numbers for the controller's life: learn the order
    // once, so each sample lists them by number.
    fanOrder_.clear();
    id fans = [controller getFans];
    NSUInteger count = is(fans, [NSArray class]) ? [(NSArray *)fans count] : 0;
    for (NSUInteger n = 0; n < count; ++n) {
        std::string name = text([controller getFanName:static_cast<int>(n)]);
        if (std::find(fanOrder_.begin(), fanOrder_.end(), name) == fanOrder_.end()) fanOrder_.push_back(name);
    }
}

Sample SensorController::sample() const {
    Pool pool;
    Controller controller = (Controller)controller_;
    Sample sample;

    id groups = [controller getTempValues];
    NSUInteger groupCount = is(groups, [NSArray class]) ? [(NSArray *)groups count] : 0;
    for (NSUInteger g = 0; g < groupCount && g < sample.groups.size(); ++g) {
        id group = [(NSArray *)groups objectAtIndex:g];
        if (!is(group, [NSArray class])) continue;
        for (NSUInteger i = 0; i < [(NSArray *)group count]; ++i)
            if (Reading r; readingOf([(NSArray *)group objectAtIndex:i], r)) sample.groups[g].push_back(r);
    }

    id speeds = [controller getFanValues];
    if (!is(speeds, [NSDictionary class])) return sample;
    NSMutableArray *names = [NSMutableArray array];
    for (const std::string &name : fanOrder_) [names addObject:string(name)];
    // Fans the first count did not show (none, normally) follow by name.
    NSArray *keys = [(NSDictionary *)speeds allKeys];
    NSMutableArray *others = [NSMutableArray array];
    for (NSUInteger i = 0; i < [keys count]; ++i) {
        id name = [keys objectAtIndex:i];
        if (is(name, [NSString class]) && ![names containsObject:name]) [others addObject:name];
    }
    [others sortUsingSelector:@selector(compare:)];
    [names addObjectsFromArray:others];
    for (NSUInteger i = 0; i < [names count]; ++i) {
        id name = [names objectAtIndex:i];
        if (Reading r{text(name), 0}; speedOf([(NSDictionary *)speeds objectForKey:name], r.value))
            sample.fans.push_back(r);
    }
    return sample;
}

}  // namespace orvex::monitor
