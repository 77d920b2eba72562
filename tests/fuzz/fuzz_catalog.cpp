// The sensor catalog (XML, binary or old-style property list): any bytes
// are either refused by the checks made before Foundation parses them,
// with that reason, or parsed by Foundation without ending the process,
// and then give entries as catalog.h describes them or one reason naming
// the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "catalog.h"
#include "fuzz_check.h"
#include "plist_check.h"

using namespace orvex::monitor;

namespace {

std::string catalogPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // In TMPDIR (scripts/fuzz points it into the build tree).
    std::string dir = (std::filesystem::temp_directory_path() / "fuzz-catalog-XXXXXX").string();
    if (!mkdtemp(dir.data())) return 1;
    catalogPath = dir + "/sensors.plist";
    std::atexit([] { std::filesystem::remove_all(std::filesystem::path(catalogPath).parent_path()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    { std::ofstream(catalogPath, std::ios::binary | std::ios::trunc) << bytes; }
    const std::string refused = checkPropertyList(bytes);
    const Catalog catalog = readCatalog(catalogPath);
    const std::string named = "catalog " + catalogPath + " ";
    if (!refused.empty()) {
        FUZZ_CHECK(catalog.error == named + refused);
        return 0;
    }
    if (!catalog.error.empty()) {
        FUZZ_CHECK(catalog.error.rfind(named, 0) == 0 && catalog.entries.empty());
        return 0;
    }
    FUZZ_CHECK(!catalog.entries.empty());
    std::set<std::string> keys;
    for (const CatalogEntry &entry : catalog.entries) {
        FUZZ_CHECK(entry.key.size() == 4 && keys.insert(entry.key).second);
        FUZZ_CHECK(!entry.name.empty() && entry.priority >= 1 && entry.priority <= 4);
    }
    return 0;
}
