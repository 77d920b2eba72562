// libsmc.so exports exactly the system's names, nothing of its insides.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> definedDynamicSymbols(const std::string &library) {
    std::set<std::string> names;
    FILE *nm = popen(("nm -D --defined-only " + library).c_str(), "r");
    if (!nm) return names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (fields >> address >> kind >> name) names.insert(name);
    }
    pclose(nm);
    return names;
}

TEST(SharedLibrary, ExportsExactlyTheSystemsNames) {
    const std::set<std::string> expected = {
        "conn",      "SMCOpen",    "SMCClose",      "smc_init",          "smc_close",    "SMCCall",
        "SMCCall2",  "SMCReadKey", "SMCReadKey2",   "SMCWriteKey",       "SMCWriteKey2", "SMCWriteSimple",
        "_strtoul",  "_strtof",    "_ultostr",      "main_deac",         "usage",        "printVal",
        "printUInt", "printFPE2",  "printBytesHex", "SMCReadIndexCount", "SMCPrintAll",  "SMCPrintFans",
    };
    EXPECT_EQ(definedDynamicSymbols(SMC_SHARED_LIBRARY), expected);
}

}  // namespace
