/*
 * Turns TOML text into a Plan, or into one line of error text. The bounded parser hands over a
 * tree, each table is walked key by key, and a list of rows picks the setter that checks a value
 * and stores it. The first bad value throws a Refusal carrying its line and key; parseConfig
 * catches and formats it, so a caller gets a whole plan or none. Settings the text leaves out keep
 * the defaults of Plan and FanPlan.
 */
#include "config.h"

#include <toml++/toml.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

#include "bounded_toml.h"
#include "options.h"
#include "regular_file.h"

namespace orvex::fand {
namespace {

// Applied by readConfig alone; text handed straight to parseConfig is not measured against it
// here.
constexpr size_t kConfigSizeLimit = size_t{1} << 20;
// The refusal texts in setHysteresis and rate spell out 50 and 20000, so a changed bound needs its
// text changed too.
constexpr double kMaxHysteresis = 50.0;
constexpr double kMaxRate = 20000.0;  // rpm per second: a fan's whole range at once

// A refusal at a place in the file; caught once, at the top.
struct Refusal {
    int line;
    std::string key, why;
};

int lineOf(const toml::node &node) { return static_cast<int>(node.source().begin.line); }

// Being [[noreturn]], it may end a function that returns a value, and a setter may use a pointer
// right after the check that refuses a null one.
[[noreturn]] void refuse(const toml::node &node, std::string key, std::string why) {
    throw Refusal{lineOf(node), std::move(key), std::move(why)};
}

// Integers count as numbers, so 2 and 2.0 both do. TOML also allows nan and inf: nan would slip
// through the callers' range checks, since it compares false with both bounds, so it is refused
// here.
double number(const toml::node &node, const std::string &key) {
    if (auto value = node.value<double>();
        value && (node.is_integer() || node.is_floating_point()) && std::isfinite(*value))
        return *value;
    refuse(node, key, "wants a number");
}

void setInterval(Plan &plan, const toml::node &node) {
    double seconds = number(node, "interval");
    if (seconds < kMinInterval || seconds > kMaxInterval) refuse(node, "interval", "wants seconds from 0.5 to 60");
    plan.interval = seconds;
}

void setMethod(Plan &plan, const toml::node &node) {
    auto text = node.value<std::string>();
    // The type is tested before the dereference: for a value that is not a string, the optional
    // may be empty.
    if (node.is_string() && *text == "minimum")
        plan.method = Method::minimum;
    else if (node.is_string() && *text == "target")
        plan.method = Method::target;
    else
        refuse(node, "method", "wants \"minimum\" or \"target\"");
    plan.methodLine = lineOf(node);
}

void setIndex(FanPlan &fan, const toml::node &node) {
    auto index = node.value<int64_t>();
    // The range is checked in 64 bits before the narrowing below, so 4294967296 is refused and
    // cannot wrap to fan 0.
    if (!node.is_integer() || *index < 0 || *index > kMaxFanIndex)
        refuse(node, "fan.index", "wants a fan number from 0 to 9");
    fan.index = static_cast<int>(*index);
}

bool isKeyText(const std::string &key) {
    if (key.size() != 4) return false;
    // Printable ASCII, ' ' to '~': bytes above it are below ' ' where char is
    // signed and above '~' where it is not.
    for (char c : key)
        if (c < ' ' || c > '~') return false;
    return true;
}

void setSensors(FanPlan &fan, const toml::node &node) {
    const toml::array *list = node.as_array();
    if (!list || list->empty()) refuse(node, "fan.sensors", "wants a list of SMC keys");
    fan.sensors.clear();
    for (const toml::node &item : *list) {
        auto key = item.value<std::string>();
        if (!item.is_string() || !isKeyText(*key))
            refuse(item, "fan.sensors", "wants SMC keys of four printable characters, such as \"TC0P\"");
        fan.sensors.push_back(*key);
    }
    // Kept for later messages about the sensors, which placeOf turns into a file and line.
    fan.sensorsLine = lineOf(node);
}

void setCurve(FanPlan &fan, const toml::node &node) {
    const toml::array *list = node.as_array();
    if (!list || list->empty()) refuse(node, "fan.curve", "wants a list of [degrees, percent] points");
    // A new FanPlan already holds the default curve. Without the clear, a first point at 50
    // degrees would be compared with the default's last, at 95, and refused as not rising.
    fan.curve.clear();
    for (const toml::node &item : *list) {
        const toml::array *pair = item.as_array();
        if (!pair || pair->size() != 2) refuse(item, "fan.curve", "wants each point as [degrees, percent]");
        CurvePoint point{number(*pair->get(0), "fan.curve"), number(*pair->get(1), "fan.curve")};
        if (point.percent < 0 || point.percent > 100) refuse(item, "fan.curve", "wants percentages from 0 to 100");
        // Strictly rising temperatures keep the differences Curve::percentAt divides by above
        // zero. Equal percentages are accepted below, so a curve may have a flat stretch.
        if (!fan.curve.empty() && point.celsius <= fan.curve.back().celsius)
            refuse(item, "fan.curve", "wants points rising in temperature");
        // A fan that slows as it gets hotter is a mistake, not a plan.
        if (!fan.curve.empty() && point.percent < fan.curve.back().percent)
            refuse(item, "fan.curve", "wants percentages that do not fall as the temperature rises");
        fan.curve.push_back(point);
    }
}

void setHysteresis(FanPlan &fan, const toml::node &node) {
    double degrees = number(node, "fan.hysteresis");
    if (degrees < 0 || degrees > kMaxHysteresis) refuse(node, "fan.hysteresis", "wants degrees from 0 to 50");
    fan.hysteresis = degrees;
}

double rate(const toml::node &node, const std::string &key) {
    double rpm = number(node, key);
    if (rpm < 0 || rpm > kMaxRate) refuse(node, key, "wants rpm per second from 0 (no limit) to 20000");
    return rpm;
}

void setRiseRate(FanPlan &fan, const toml::node &node) { fan.riseRate = rate(node, "fan.rise_rate"); }
void setFallRate(FanPlan &fan, const toml::node &node) { fan.fallRate = rate(node, "fan.fall_rate"); }

// Pairs a key, spelled as in its table without a prefix, with the setter that checks and stores
// its value. A new setting needs a row in each list that should accept it.
template <typename Target>
struct KeyRow {
    std::string_view name;
    void (*apply)(Target &, const toml::node &);
};

constexpr std::array<KeyRow<Plan>, 2> kTopKeys{{{"interval", setInterval}, {"method", setMethod}}};
constexpr std::array<KeyRow<FanPlan>, 6> kFanKeys{{{"index", setIndex},
                                                   {"sensors", setSensors},
                                                   {"curve", setCurve},
                                                   {"hysteresis", setHysteresis},
                                                   {"rise_rate", setRiseRate},
                                                   {"fall_rate", setFallRate}}};
// [every_fan] takes its sensors from the catalog and its fans from the machine.
constexpr std::array<KeyRow<FanPlan>, 4> kEveryFanKeys{
    {{"curve", setCurve}, {"hysteresis", setHysteresis}, {"rise_rate", setRiseRate}, {"fall_rate", setFallRate}}};

// Applies the table's keys in the order toml++ iterates them, which is sorted by name and not the
// file's order; with two faults, the one reported need not be the upper one. A key without a row
// is refused unless `elsewhere` claims it for the caller to handle.
template <typename Target, size_t N>
void applyKeys(Target &target, const toml::table &table, const std::array<KeyRow<Target>, N> &rows,
               const std::string &prefix, const std::function<bool(std::string_view)> &elsewhere) {
    for (const auto &[key, node] : table) {
        const KeyRow<Target> *row = nullptr;
        for (const auto &r : rows)
            if (r.name == key.str()) row = &r;
        if (row)
            row->apply(target, node);
        else if (!elsewhere(key.str()))
            refuse(node, prefix + std::string(key.str()), "is not a setting of smc-fand");
    }
}

// `indices` is shared by all the [[fan]] tables of one plan, which is how a repeated index is
// found.
FanPlan fanFrom(const toml::node &node, std::set<int> &indices) {
    const toml::table *table = node.as_table();
    if (!table) refuse(node, "fan", "wants [[fan]] tables");
    FanPlan fan;
    fan.line = lineOf(node);
    applyKeys(fan, *table, kFanKeys, "fan.", [](std::string_view) { return false; });
    // The default index is 0, so without this check a table lacking the key would quietly
    // configure fan 0.
    if (!table->contains("index")) refuse(node, "fan.index", "is missing: which fan is this?");
    if (!table->contains("sensors")) refuse(node, "fan.sensors", "is missing");
    if (!indices.insert(fan.index).second)
        refuse(*table->get("index"), "fan.index", "fan " + std::to_string(fan.index) + " is configured twice");
    return fan;
}

FanPlan everyFanFrom(const toml::node &node) {
    const toml::table *table = node.as_table();
    if (!table) refuse(node, "every_fan", "wants an [every_fan] table");
    FanPlan fan;
    fan.line = lineOf(node);
    // The shared setters name their keys "fan.curve" and the like, which become "every_fan.curve".
    // An unknown key already carries "every_fan." and does not match the test, so it is not
    // prefixed twice.
    try {
        applyKeys(fan, *table, kEveryFanKeys, "every_fan.", [](std::string_view) { return false; });
    } catch (Refusal &refusal) {
        // The settings are a fan's: named here as this table's.
        if (refusal.key.rfind("fan.", 0) == 0) refusal.key = "every_" + refusal.key;
        // Caught by reference and rethrown bare, so the changed key travels on to parseConfig.
        throw;
    }
    return fan;
}

Plan planFrom(const toml::table &root) {
    Plan plan;
    // The two table names are let through here and read below; any other unknown top-level key is
    // refused before a fan table is looked at.
    applyKeys(plan, root, kTopKeys, "", [](std::string_view key) { return key == "fan" || key == "every_fan"; });
    std::set<int> indices;
    if (const toml::node *fans = root.get("fan")) {
        // A single [fan] table is no array, so it is refused with the hint to double the brackets.
        const toml::array *list = fans->as_array();
        if (!list) refuse(*fans, "fan", "wants [[fan]] tables");
        for (const toml::node &item : *list) plan.fans.push_back(fanFrom(item, indices));
    }
    if (const toml::node *every = root.get("every_fan")) {
        plan.everyFan = everyFanFrom(*every);
        // Tested on the fans read, not on the key's presence: an empty "fan = []" may stand beside
        // [every_fan].
        if (!plan.fans.empty()) refuse(*every, "every_fan", "and [[fan]] tables exclude each other");
    }
    return plan;
}

}  // namespace

// A syntax error is passed on as the parser worded it; only a Refusal is formatted here.
ParsedConfig parseConfig(std::string_view text, const std::string &path) {
    common::ParsedToml parsed = common::parseBoundedToml(text, path);
    if (!parsed.root) return {std::nullopt, parsed.error};
    try {
        Plan plan = planFrom(*parsed.root);
        plan.source = path;
        return {std::move(plan), {}};
    } catch (const Refusal &refusal) {
        // An unknown key comes from the file, and a quoted TOML key can hold an escaped line
        // break; oneLine is applied to it because the error has to stay one line.
        return {std::nullopt,
                path + ":" + std::to_string(refusal.line) + ": " + common::oneLine(refusal.key) + ": " + refusal.why};
    }
}

// A read failure has no line to name, so its message carries the path alone.
ParsedConfig readConfig(const std::string &path) {
    files::FileContents contents = files::readRegularFile(path, kConfigSizeLimit);
    if (!contents.error.empty()) return {std::nullopt, path + ": cannot be read: " + contents.error};
    return parseConfig(contents.bytes, path);
}

// `source` stays empty, which is what makes placeOf return no place for this plan.
Plan builtInDefault() {
    Plan plan;
    plan.everyFan = FanPlan{};
    return plan;
}

const char *methodName(Method method) { return method == Method::target ? "target" : "minimum"; }

std::string placeOf(const Plan &plan, int line) {
    if (plan.source.empty()) return "";
    return plan.source + ":" + std::to_string(line) + ": ";
}

}  // namespace orvex::fand
