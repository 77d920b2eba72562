// The shared libraries export exactly their interfaces, nothing of their
// insides, under a versioned SONAME: libsmc.so.0 the system's names,
// liborvex_iokit.so.0 what IOKit/IOKitLib.h declares.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "text_file.h"

namespace {

std::string commandOutput(const std::string &command) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char chunk[512];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    pclose(pipe);
    return output;
}

std::set<std::string> definedDynamicSymbols(const std::string &library) {
    std::set<std::string> names;
    std::istringstream lines(commandOutput("nm -D --defined-only " + library));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (fields >> address >> kind >> name) names.insert(name);
    }
    return names;
}

std::string soname(const std::string &library) {
    std::smatch match;
    const std::string dynamic = commandOutput("readelf -d " + library);
    return std::regex_search(dynamic, match, std::regex(R"(\(SONAME\)[^\[]*\[([^\]]+)\])")) ? match[1].str() : "";
}

// The names a header declares with `marker`: the last identifier between
// the marker and the declaration's "(" or ";".
std::set<std::string> declaredNames(const std::string &header, const std::string &marker) {
    std::set<std::string> names;
    const std::string text = orvex::test::readFile(header);
    const std::regex declaration("(^|\\n)" + marker + "\\b([^;(]*)");
    const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) {
        const std::string declared = (*it)[2].str();
        std::string last;
        for (std::sregex_iterator id(declared.begin(), declared.end(), identifier); id != std::sregex_iterator(); ++id)
            last = id->str();
        if (!last.empty()) names.insert(last);
    }
    return names;
}

TEST(SharedLibrary, LibsmcExportsExactlyTheSystemsNames) {
    const std::set<std::string> expected = {
        "conn",      "SMCOpen",    "SMCClose",      "smc_init",          "smc_close",    "SMCCall",
        "SMCCall2",  "SMCReadKey", "SMCReadKey2",   "SMCWriteKey",       "SMCWriteKey2", "SMCWriteSimple",
        "_strtoul",  "_strtof",    "_ultostr",      "main_deac",         "usage",        "printVal",
        "printUInt", "printFPE2",  "printBytesHex", "SMCReadIndexCount", "SMCPrintAll",  "SMCPrintFans",
    };
    EXPECT_EQ(definedDynamicSymbols(SMC_SHARED_LIBRARY), expected);
}

TEST(SharedLibrary, TheIokitStandInExportsExactlyWhatItsHeaderDeclares) {
    const std::set<std::string> declared = declaredNames(IOKIT_HEADER, "IOKIT_EXPORT");
    // The reading of the header itself: the calls and the task port.
    EXPECT_TRUE(declared.count("IOServiceOpen") && declared.count("IOConnectMethodStructureIStructureO") &&
                declared.count("mach_task_self_"))
        << testing::PrintToString(declared);
    EXPECT_EQ(definedDynamicSymbols(IOKIT_LIBRARY), declared);
}

TEST(SharedLibrary, EachHasAVersionedSoname) {
    EXPECT_EQ(soname(SMC_SHARED_LIBRARY), "libsmc.so.0");
    EXPECT_EQ(soname(IOKIT_LIBRARY), "liborvex_iokit.so.0");
}

}  // namespace
