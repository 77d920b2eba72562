// The sensor catalog: any bytes are either refused with one line naming the
// file (a depth past the bound before toml++ sees them, toml++'s own fault,
// or a sensor that is not as catalog.h says), or give entries as catalog.h
// describes them.
#include <cstdint>
#include <set>
#include <string>

#include "bounded_toml.h"
#include "catalog.h"
#include "fuzz_check.h"
#include "toml_depth.h"

using namespace orvex::common;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string path = "/etc/orvex-smc/sensors.toml";
    const Catalog catalog = parseCatalog(text, path);
    if (!catalog.error.empty()) {
        FUZZ_CHECK(catalog.entries.empty());
        FUZZ_CHECK(catalog.error.rfind("catalog " + path, 0) == 0);
        FUZZ_CHECK(catalog.error.find_first_of(std::string("\n\r\0", 3)) == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(!lineNestedDeeper(text, kTomlDepthLimit));
    FUZZ_CHECK(!catalog.entries.empty());
    std::set<std::string> keys;
    for (const CatalogEntry &entry : catalog.entries) {
        FUZZ_CHECK(entry.key.size() == 4 && keys.insert(entry.key).second);
        for (char c : entry.key) FUZZ_CHECK(c >= ' ' && c <= '~');
        FUZZ_CHECK(!entry.name.empty() && entry.priority >= 1 && entry.priority <= 4);
    }
    return 0;
}
