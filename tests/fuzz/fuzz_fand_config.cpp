// The fan daemon's configuration: any text gives either a plan within the
// settings' ranges or one line naming the file and a line. The depth scan
// that runs before toml++ never counts low (toml++ builds at most two
// levels for each it counts: an array of tables is two) and never counts
// what is not there (strings and comments): at most one level above what
// toml++ builds, for an empty innermost list.
#include <toml++/toml.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "bounded_toml.h"
#include "config.h"
#include "fuzz_check.h"
#include "toml_depth.h"

using namespace orvex::fand;
using orvex::common::lineNestedDeeper;

namespace {

constexpr int kDepthLimit = orvex::common::kTomlDepthLimit;
constexpr int kScanLimit = 64;  // deeper than this, toml++ is not tried
const std::string kPath = "fuzz.toml";

// Levels toml++ built below `node`: a member is one below its table or array.
int depthBelow(const toml::node &node) {
    int deepest = 0;
    if (const toml::table *table = node.as_table())
        for (const auto &[key, member] : *table) deepest = std::max(deepest, 1 + depthBelow(member));
    if (const toml::array *array = node.as_array())
        for (const toml::node &member : *array) deepest = std::max(deepest, 1 + depthBelow(member));
    return deepest;
}

// The fewest levels the scan lets through, or kScanLimit + 1.
int scannedDepth(std::string_view text) {
    int limit = 0;
    while (limit <= kScanLimit && lineNestedDeeper(text, limit)) ++limit;
    return limit;
}

void checkDepth(const std::string &text, const ParsedConfig &parsed) {
    const int scanned = scannedDepth(text);
    if (std::optional<int> line = lineNestedDeeper(text, kDepthLimit))
        FUZZ_CHECK(parsed.error == kPath + ":" + std::to_string(*line) + ": nested deeper than 16 levels of tables, " +
                                       "keys and lists");
    if (scanned > kScanLimit) return;
    try {
        const int built = depthBelow(toml::parse(text));
        FUZZ_CHECK(built <= 2 * scanned);
        FUZZ_CHECK(scanned <= built + 1);
    } catch (const toml::parse_error &) {
    }
}

void checkFan(const FanPlan &fan, bool everyFan) {
    FUZZ_CHECK(everyFan || (fan.index >= 0 && fan.index <= kMaxFanIndex && !fan.sensors.empty()));
    for (const std::string &key : fan.sensors)
        FUZZ_CHECK(key.size() == 4 && std::all_of(key.begin(), key.end(), [](char c) { return c >= ' ' && c <= '~'; }));
    FUZZ_CHECK(!fan.curve.empty());
    for (size_t i = 0; i < fan.curve.size(); ++i) {
        FUZZ_CHECK(fan.curve[i].percent >= 0 && fan.curve[i].percent <= 100);
        if (i > 0) FUZZ_CHECK(fan.curve[i].celsius > fan.curve[i - 1].celsius);
        if (i > 0) FUZZ_CHECK(fan.curve[i].percent >= fan.curve[i - 1].percent);
    }
    FUZZ_CHECK(fan.hysteresis >= 0 && fan.hysteresis <= 50);
    FUZZ_CHECK(fan.riseRate >= 0 && fan.riseRate <= 20000 && fan.fallRate >= 0 && fan.fallRate <= 20000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const ParsedConfig parsed = parseConfig(text, kPath);
    checkDepth(text, parsed);
    if (!parsed.plan) {
        FUZZ_CHECK(parsed.error.rfind(kPath + ":", 0) == 0);
        FUZZ_CHECK(parsed.error.find('\n') == std::string::npos);
        return 0;
    }
    const Plan &plan = *parsed.plan;
    FUZZ_CHECK(plan.source == kPath && plan.interval >= 0.5 && plan.interval <= 60);
    FUZZ_CHECK(!plan.everyFan || plan.fans.empty());
    std::set<int> indices;
    for (const FanPlan &fan : plan.fans) {
        checkFan(fan, false);
        FUZZ_CHECK(indices.insert(fan.index).second);
    }
    if (plan.everyFan) checkFan(*plan.everyFan, true);
    return 0;
}
