// smc-monitor --sensors-conf: a libsensors configuration (sensors.conf(5))
// that names the applesmc driver's temperature features after the catalog
// and hides the dead ones, for /etc/sensors.d/.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog.h"

namespace orvex::monitor {

// One temperature feature of the driver: libsensors' tempN.
struct TemperatureFeature {
    unsigned number = 0;  // N of tempN_input and tempN_label
    std::string key;      // what tempN_label reads: the SMC key behind it
    // tempN_input in millidegrees, as a signed reading; nothing when it does
    // not read.
    std::optional<long> millidegrees;

    bool operator==(const TemperatureFeature &) const = default;
};

struct ApplesmcChip {
    std::filesystem::path folder;                  // where its tempN files are
    std::vector<TemperatureFeature> temperatures;  // by number
};

// The applesmc chip as libsensors finds it in `hwmonClass`
// (/sys/class/hwmon): the first entry, by name, whose `name` reads
// "applesmc", in the entry's folder itself (7.3) or, where that has no
// `name`, in its `device` (mainline, the T2 patch set and 2.6.37 to 3.x,
// which register the old way). Each kernel numbers the features its own way
// (mainline the sp78 keys in key order, 2.6.37 to 3.x every T key by its
// place in the key table); tempN_label names the key behind each, so the
// features are read as the driver gives them, never worked out. Nothing when
// no entry is applesmc's.
std::optional<ApplesmcChip> findApplesmcChip(const std::filesystem::path &hwmonClass);

// The configuration for `chip`: under `chip "applesmc-*"`, for each
// temperature feature in number order, `label tempN "NAME"` with its key's
// catalog name, or `ignore tempN` for a dead sensor (-127 °C or below, or
// exactly 0), one that does not read, or a key whose uppercase kin is a
// feature too (the same sensor, shown once as everywhere else); a key the
// catalog lacks keeps the driver's label.
std::string formatSensorsConf(const std::vector<TemperatureFeature> &temperatures, const common::Catalog &catalog);

}  // namespace orvex::monitor
