#include "sensor_controller.h"

#import <Foundation/Foundation.h>
#include <objc/runtime.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "captured_output.h"
#include "fan_key_name.h"
#include "foundation_text.h"
#include "open_failure.h"
#include "speed_value.h"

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
- (NSMutableArray *)getValuesForKeys:(NSArray *)keys dataLength:(int)length;
@end

namespace orvex::monitor {
namespace {

using Controller = id<OrvexSensorControllerMessages>;

constexpr std::array kMessages{
    "isSupported",
    "setSupportedtKeys:",
    "setKeyDisplayNames:",
    "setKeyPriorities:",
    "findSupportedKeys",
    "getTempValues",
    "getFans",
    "getFanName:",
    "getFanValues",
    "getValuesForKeys:dataLength:",
};

// The object fields the monitor reads after discovery, by name.
constexpr const char *kSupportedKeys = "supportedKeys";   // NSArray of keys that gave a reading
constexpr const char *kDisplayNames = "keyDisplayNames";  // NSDictionary key -> name shown
constexpr std::array kFields{kSupportedKeys, kDisplayNames};

// The fan keys beside the speed, by their key suffix.
struct LimitSuffix {
    const char *suffix;
    std::optional<int> FanReading::*value;
};
constexpr LimitSuffix kLimitSuffixes[] = {
    {smc::kFanMinimum, &FanReading::minimum},
    {smc::kFanMaximum, &FanReading::maximum},
    {smc::kFanTarget, &FanReading::target},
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

// A fan speed: the controller gives decimal text; a number is taken too.
bool speedOf(id value, int &rpm) {
    if (is(value, [NSNumber class])) {
        rpm = [(NSNumber *)value intValue];
        return true;
    }
    std::string digits = utf8Of(value);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), rpm);
    return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size();
}

// An object field of the controller, read by name as a host reads it.
id objectField(id object, const char *name) {
    Ivar ivar = class_getInstanceVariable(object_getClass(object), name);
    return ivar ? object_getIvar(object, ivar) : nil;
}

// One entry of the batch query: (key, type, byte, byte, ...), the bytes as
// signed numbers. False for anything else.
struct BatchEntry {
    std::string key, type;
    std::vector<int> bytes;
};

bool batchEntryOf(id entry, BatchEntry &out) {
    if (!is(entry, [NSArray class]) || [(NSArray *)entry count] < 2) return false;
    NSArray *list = (NSArray *)entry;
    if (!is([list objectAtIndex:0], [NSString class]) || !is([list objectAtIndex:1], [NSString class])) return false;
    out = {utf8Of([list objectAtIndex:0]), utf8Of([list objectAtIndex:1]), {}};
    for (NSUInteger i = 2; i < [list count]; ++i) {
        id byte = [list objectAtIndex:i];
        if (!is(byte, [NSNumber class])) return false;
        out.bytes.push_back([(NSNumber *)byte intValue]);
    }
    return true;
}

// The batch query's entries for `keys` of value size `size` that decode as a
// speed: key -> whole rpm.
std::map<std::string, int> speedsOf(Controller controller, const std::vector<std::string> &keys, int size) {
    NSMutableArray *names = [NSMutableArray array];
    for (const std::string &key : keys) [names addObject:foundationString(key)];
    std::map<std::string, int> speeds;
    id entries = [controller getValuesForKeys:names dataLength:size];
    NSUInteger count = is(entries, [NSArray class]) ? [(NSArray *)entries count] : 0;
    for (NSUInteger i = 0; i < count; ++i)
        if (BatchEntry entry; batchEntryOf([(NSArray *)entries objectAtIndex:i], entry))
            if (std::optional<int> rpm = wholeRpmOf(entry.type, entry.bytes)) speeds[entry.key] = *rpm;
    return speeds;
}

// A reading pair: (name string, degrees number). Anything else is skipped.
bool readingOf(id pair, Reading &reading) {
    if (!is(pair, [NSArray class]) || [(NSArray *)pair count] < 2) return false;
    id name = [(NSArray *)pair objectAtIndex:0], degrees = [(NSArray *)pair objectAtIndex:1];
    if (!is(name, [NSString class]) || !is(degrees, [NSNumber class])) return false;
    reading = {utf8Of(name), [(NSNumber *)degrees intValue]};
    return true;
}

}  // namespace

SensorController::Loaded SensorController::load(const std::string &bundlePath) {
    common::CapturedOutput capture;
    Loaded loaded = create(bundlePath);
    loaded.printed = capture.release();
    if (!loaded.controller) {
        loaded.printed.clear();
    } else if (!loaded.controller->supported()) {
        loaded = {nullptr, common::openFailure(loaded.printed, "the controller reached no SMC"), {}};
    }
    return loaded;
}

SensorController::Loaded SensorController::create(const std::string &bundlePath) {
    Pool pool;
    auto refused = [](std::string why) { return Loaded{nullptr, std::move(why), {}}; };
    std::string where = "bundle " + bundlePath;
    NSBundle *bundle = [NSBundle bundleWithPath:foundationString(bundlePath)];
    if (!bundle || ![bundle load]) return refused(where + " cannot be loaded");
    Class cls = [bundle classNamed:foundationString(kControllerClass)];
    if (!cls) return refused(where + " has no class " + kControllerClass);
    for (const char *message : kMessages)
        if (![cls instancesRespondToSelector:NSSelectorFromString(foundationString(message))])
            return refused(where + ": class " + kControllerClass + " does not answer " + message);
    for (const char *name : kFields) {
        Ivar ivar = class_getInstanceVariable(cls, name);
        const char *type = ivar ? ivar_getTypeEncoding(ivar) : nullptr;
        if (!type || type[0] != '@')
            return refused(where + ": class " + kControllerClass + " has no object field " + name);
    }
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

void SensorController::configure(const common::Catalog &catalog, bool fanLimits) {
    Pool pool;
    Controller controller = (Controller)controller_;
    NSMutableArray *keys = [NSMutableArray array];
    NSMutableDictionary *names = [NSMutableDictionary dictionary];
    NSMutableDictionary *priorities = [NSMutableDictionary dictionary];
    for (const common::CatalogEntry &entry : catalog.entries) {
        NSString *key = foundationString(entry.key);
        [keys addObject:key];
        [names setObject:foundationString(entry.name) forKey:key];
        [priorities setObject:[NSNumber numberWithInt:entry.priority] forKey:key];
    }
    [controller setSupportedtKeys:keys];
    [controller setKeyDisplayNames:names];
    [controller setKeyPriorities:priorities];
    [controller findSupportedKeys];
    // A found key whose uppercase kin was found too is the same sensor: it
    // loses its priority, so the controller lists it in no group.
    const std::vector<std::string> found = supportedKeys();
    const std::vector<std::string> shown = common::withoutShadowedKin(found);
    if (shown.size() != found.size()) {
        for (const std::string &key : found)
            if (std::find(shown.begin(), shown.end(), key) == shown.end())
                [priorities removeObjectForKey:foundationString(key)];
        [controller setKeyPriorities:priorities];
    }
    learnTemperatureKeys(catalog, shown);
    learnFans(fanLimits);
}

std::vector<std::string> SensorController::supportedKeys() const {
    id supported = objectField((Controller)controller_, kSupportedKeys);
    NSUInteger count = is(supported, [NSArray class]) ? [(NSArray *)supported count] : 0;
    std::vector<std::string> keys;
    for (NSUInteger i = 0; i < count; ++i) {
        id key = [(NSArray *)supported objectAtIndex:i];
        if (is(key, [NSString class]) && std::find(keys.begin(), keys.end(), utf8Of(key)) == keys.end())
            keys.push_back(utf8Of(key));
    }
    return keys;
}

// Discovery may have renamed keys (a heat sink after the diode it found):
// the names are taken from the controller, and each (priority, name) that
// the controller shows stands for the `shown` keys of that priority it
// gives that name, a key without one under its own text.
void SensorController::learnTemperatureKeys(const common::Catalog &catalog, const std::vector<std::string> &shown) {
    Controller controller = (Controller)controller_;
    std::map<std::string, int> priorities;
    for (const common::CatalogEntry &entry : catalog.entries) priorities[entry.key] = entry.priority;
    id names = objectField(controller, kDisplayNames);
    std::map<std::pair<int, std::string>, std::vector<std::string>> keysOf;
    for (const std::string &key : shown) {
        id name = is(names, [NSDictionary class]) ? [(NSDictionary *)names objectForKey:foundationString(key)] : nil;
        keysOf[{priorities[key] - 1, is(name, [NSString class]) ? utf8Of(name) : key}].push_back(key);
    }
    temperatureKeys_.clear();
    sharedNames_.clear();
    for (const auto &[shownAs, keys] : keysOf) {
        temperatureKeys_[shownAs] = keys.size() == 1 ? keys.front() : std::string();
        if (keys.size() < 2) continue;
        std::string list;
        for (size_t k = 0; k < keys.size(); ++k)
            list += (k == 0 ? "" : k + 1 == keys.size() ? " and " : ", ") + keys[k];
        sharedNames_.push_back(list + " share the name \"" + shownAs.second + "\" in priority " +
                               std::to_string(shownAs.first + 1));
    }
}

// Fans keep their numbers for the controller's life: the order is learnt
// once, so each sample lists them by number. The controller's speeds are by
// name, the last fan of a name giving its speed: a name shared by several
// fans stands for the last of them.
void SensorController::learnFans(bool fanLimits) {
    Controller controller = (Controller)controller_;
    fans_.clear();
    id fans = [controller getFans];
    NSUInteger count = is(fans, [NSArray class]) ? [(NSArray *)fans count] : 0;
    for (NSUInteger n = 0; n < count; ++n) {
        std::string name = utf8Of([controller getFanName:static_cast<int>(n)]);
        auto same = std::find_if(fans_.begin(), fans_.end(), [&](const Fan &fan) { return fan.name == name; });
        if (same == fans_.end())
            fans_.push_back({name, static_cast<int>(n)});
        else
            same->number = static_cast<int>(n);
    }

    // The limit keys, each at the value size where it reads as a speed.
    limitKeys_.clear();
    if (!fanLimits) return;
    std::map<std::string, LimitKey> candidates;
    for (const Fan &fan : fans_)
        if (fan.number < static_cast<int>(smc::kMaxFans))  // F10Mn would read F10M
            for (const LimitSuffix &limit : kLimitSuffixes)
                candidates[smc::fanKeyName(fan.number, limit.suffix).text] = {fan.number, limit.value};
    std::vector<std::string> keys;
    for (const auto &[key, limit] : candidates) keys.push_back(key);
    for (int size : kSpeedValueSizes)
        for (const auto &[key, rpm] : speedsOf(controller, keys, size)) limitKeys_[size][key] = candidates.at(key);
}

void SensorController::readFanLimits(std::vector<FanReading> &fans) const {
    Controller controller = (Controller)controller_;
    for (const auto &[size, limits] : limitKeys_) {
        std::vector<std::string> keys;
        for (const auto &[key, limit] : limits) keys.push_back(key);
        for (const auto &[key, rpm] : speedsOf(controller, keys, size)) {
            const LimitKey &limit = limits.at(key);
            for (FanReading &fan : fans)
                if (fan.number == limit.fan) fan.*limit.value = rpm;
        }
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
            if (Reading r; readingOf([(NSArray *)group objectAtIndex:i], r)) {
                auto known = temperatureKeys_.find({static_cast<int>(g), r.name});
                if (known != temperatureKeys_.end()) r.key = known->second;
                sample.groups[g].push_back(r);
            }
    }

    id speeds = [controller getFanValues];
    if (!is(speeds, [NSDictionary class])) return sample;
    std::vector<FanReading> listed;  // the names with their numbers, in fan order
    for (const Fan &fan : fans_) listed.push_back({fan.name, 0, fan.number});
    // Fans the first count did not show (none, normally) follow by name, unnumbered.
    NSArray *keys = [(NSDictionary *)speeds allKeys];
    NSMutableArray *others = [NSMutableArray array];
    for (NSUInteger i = 0; i < [keys count]; ++i) {
        id name = [keys objectAtIndex:i];
        if (!is(name, [NSString class])) continue;
        if (std::none_of(fans_.begin(), fans_.end(), [&](const Fan &fan) { return fan.name == utf8Of(name); }))
            [others addObject:name];
    }
    [others sortUsingSelector:@selector(compare:)];
    for (NSUInteger i = 0; i < [others count]; ++i) listed.push_back({utf8Of([others objectAtIndex:i]), 0});
    for (FanReading &fan : listed)
        if (speedOf([(NSDictionary *)speeds objectForKey:foundationString(fan.name)], fan.value))
            sample.fans.push_back(fan);
    readFanLimits(sample.fans);
    return sample;
}

}  // namespace orvex::monitor
