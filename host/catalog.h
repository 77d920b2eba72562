// The sensor catalog: the temperature keys the monitor offers the
// controller, with their display names and priorities (1 to 4). It is a
// property list:
//
//   { sensors = ( { key = TC0D; name = "CPU Diode"; priority = 1; }, ... ); }
//
// in XML, binary or old-style form; a priority may be a number or a string of
// digits. The file must be a regular one of at most 1 MiB, nested at most 16
// levels deep (plist_check.h).
#pragma once

#include <string>
#include <vector>

namespace orvex::monitor {

struct CatalogEntry {
    std::string key;  // four ASCII characters
    std::string name;
    int priority = 0;  // 1 to 4

    bool operator==(const CatalogEntry &) const = default;
};

struct Catalog {
    std::vector<CatalogEntry> entries;  // in the file's order
    std::string error;                  // non-empty when the file is unusable
};

// Reads and checks the catalog at `path`. The error names the file and,
// where one is at fault, the entry (counted from 1).
Catalog readCatalog(const std::string &path);

}  // namespace orvex::monitor
