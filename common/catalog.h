// The sensor catalog: the temperature keys the monitor offers the
// controller, with their display names and priorities (1 to 4). It is a
// TOML file of one [[sensor]] table per key:
//
//   [[sensor]]
//   key = "TC0D"
//   name = "CPU Diode"
//   priority = 1
//
// The file must be a regular one of at most 1 MiB; nothing else may be in it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex::common {

struct CatalogEntry {
    std::string key;  // four printable ASCII characters
    std::string name;
    int priority = 0;  // 1 to 4

    bool operator==(const CatalogEntry &) const = default;
};

struct Catalog {
    std::vector<CatalogEntry> entries;  // in the file's order
    std::string error;                  // non-empty when the file is unusable
};

// Reads and checks the catalog at `path`. The error is one line: "catalog
// PATH cannot be read: ..." or "catalog PATH:LINE: ..." naming the sensor
// (counted from 1) where one is at fault.
Catalog readCatalog(const std::string &path);

// The same for catalog text already read; `path` names it in errors.
Catalog parseCatalog(std::string_view text, const std::string &path);

// Macs of 2013 and later name some sensors with a lowercase last letter
// (TC0c for TC0C); the catalog lists both forms under one name and priority.
// The uppercase kin of a key that ends in a lowercase letter ("TC0c" gives
// "TC0C"); empty for any other key.
std::string uppercaseKin(const std::string &key);

// The keys a machine has, as they are shown: `present` in its order,
// without each key whose uppercase kin is in it too, so that one sensor is
// never shown twice. smc-monitor and smc-fand's plan for every fan both
// choose their sensors through this.
std::vector<std::string> withoutShadowedKin(const std::vector<std::string> &present);

}  // namespace orvex::common
