/*
 * Fits a plan to the keys a machine has, by one of two paths. fitToMachine() checks fans that were
 * configured one by one and trims their sensors, while fillEveryFan() makes the fans itself from
 * the every-fan table and a list of catalog keys, which priorityOneKeys() can supply. Both ask the
 * machine only through MachineKeys, and the FanKeys overloads just wrap the connection in one.
 */
#include "machine_plan.h"

#include <cstdio>

#include "captured_output.h"
#include "catalog.h"
#include "locate.h"

namespace orvex::fand {
namespace {

constexpr int kCatalogPriority = 1;

std::string joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
}

}  // namespace

// Both functions hold a reference to the FanKeys, which must outlive the result.
MachineKeys keysOf(FanKeys &keys) {
    return {[&keys](const std::string &key) { return keys.has(key); }, [&keys]() { return keys.fanCount(); }};
}

Checked fitToMachine(Plan &plan, FanKeys &keys) { return fitToMachine(plan, keysOf(keys)); }

Checked fitToMachine(Plan &plan, const MachineKeys &keys) {
    Checked checked;
    // Stops at the first fan in error, when the fans before it have already had their sensors
    // trimmed, so a plan that comes back with an error is partly changed.
    for (FanPlan &fan : plan.fans) {
        const std::string fanName = "fan " + std::to_string(fan.index);
        if (!keys.has(fanKey(fan.index, smc::kFanMinimum)) || !keys.has(fanKey(fan.index, smc::kFanMaximum))) {
            checked.error = placeOf(plan, fan.line) + "fan.index: the SMC has no " + fanName + " (no " +
                            fanKey(fan.index, smc::kFanMinimum) + " and " + fanKey(fan.index, smc::kFanMaximum) + ")";
            return checked;
        }
        std::vector<std::string> present, missing;
        // Sorts each key into one of the two lists and keeps the configured order in both.
        for (const std::string &key : fan.sensors) (keys.has(key) ? present : missing).push_back(key);
        if (!missing.empty())
            checked.warnings.push_back(placeOf(plan, fan.sensorsLine) + "fan.sensors: this machine has no " +
                                       joined(missing) + "; " + fanName + " goes without");
        if (present.empty()) {
            checked.error =
                placeOf(plan, fan.sensorsLine) + "fan.sensors: " + fanName + " is left with no sensor this machine has";
            return checked;
        }
        fan.sensors = present;
    }
    return checked;
}

void fillEveryFan(Plan &plan, FanKeys &keys, const std::vector<std::string> &catalogKeys, std::string &error) {
    fillEveryFan(plan, keysOf(keys), catalogKeys, error);
}

void fillEveryFan(Plan &plan, const MachineKeys &keys, const std::vector<std::string> &catalogKeys,
                  std::string &error) {
    // Emptied first so that filling the same plan again does not double its fans.
    plan.fans.clear();
    if (!plan.everyFan) return;
    std::vector<std::string> present;
    for (const std::string &key : catalogKeys)
        if (keys.has(key)) present.push_back(key);
    const std::vector<std::string> sensors = common::withoutShadowedKin(present);
    // Indices start at 0, so kMaxFanIndex + 1 is the most fans a plan can number.
    const int fans = std::min(keys.fanCount(), kMaxFanIndex + 1);
    if (fans == 0)
        error = "this machine has no fans to control";
    else if (sensors.empty())
        error = "this machine has none of the catalog's priority-1 sensors; name sensors in [[fan]] tables";
    for (int index = 0; index < fans && error.empty(); ++index) {
        // A fan without both limits is skipped here, where fitToMachine() makes it an error,
        // because no table named this fan. With three fans and no limits for fan 1, the plan gets
        // fans 0 and 2.
        if (!keys.has(fanKey(index, smc::kFanMinimum)) || !keys.has(fanKey(index, smc::kFanMaximum))) continue;
        FanPlan fan = *plan.everyFan;
        fan.index = index;
        fan.sensors = sensors;
        // These sensors have no line of their own in the file, so messages about them point to the
        // table's line.
        fan.sensorsLine = fan.line;
        plan.fans.push_back(std::move(fan));
    }
    if (error.empty() && plan.fans.empty()) error = "no fan of this machine has a minimum and maximum";
}

std::vector<std::string> catalogPriorityOneKeys(std::string &error) {
    common::Located path = common::locate(common::Resource::catalog, "");
    if (path.path.empty()) {
        error = path.error;
        return {};
    }
    return priorityOneKeys(path.path.string(), error);
}

std::vector<std::string> priorityOneKeys(const std::string &catalogPath, std::string &error) {
    common::Catalog catalog;
    std::string printed;
    {
        // The capture lives only in this block, so it is over before the text is written to stderr
        // below.
        common::CapturedOutput capture;  // the runtime may log about a file it cannot parse
        catalog = common::readCatalog(catalogPath);
        printed = capture.release();
    }
    if (!catalog.error.empty()) {
        error = catalog.error;
        return {};
    }
    // Reached only when the catalog was read: what was captured is then passed on, while after an
    // error the caller gets the catalog's own message alone.
    std::fwrite(printed.data(), 1, printed.size(), stderr);
    std::vector<std::string> keys;
    for (const common::CatalogEntry &entry : catalog.entries)
        if (entry.priority == kCatalogPriority) keys.push_back(entry.key);
    return keys;
}

}  // namespace orvex::fand
