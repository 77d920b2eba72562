// The shared libraries export exactly their interfaces, nothing of their
// insides, under a versioned SONAME: libsmc.so.0 the system's names,
// liborvex_iokit.so.0 what IOKit/IOKitLib.h declares.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "text_file.h"

namespace {

// Compares the names a shared library exports, as nm lists them, with a fixed list or with the
// names read out of a header, and checks the SONAME that readelf prints. Both tools run through
// commandOutput(), which gathers a command's standard output in chunks and returns an empty string
// if the pipe cannot be opened. Names are kept in sets, so their order does not matter, and one
// name too many fails a test just as a missing one does.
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
    // --defined-only leaves out the names the library merely imports, such as those of the C
    // library.
    std::istringstream lines(commandOutput("nm -D --defined-only " + library));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        // A line holds an address, a kind letter and a name, as in "0000000000001139 T SMCOpen";
        // lines with fewer than three fields are passed over.
        if (fields >> address >> kind >> name) names.insert(name);
    }
    return names;
}

// The [name] of readelf's "(SONAME)" line.
std::string soname(const std::string &library) {
    std::istringstream lines(commandOutput("readelf -d " + library));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t open = line.find('['), close = line.rfind(']');
        // For "[libsmc.so.0]" this cuts out libsmc.so.0. A line without brackets gives npos for
        // both positions, so open < close is false and substr() is not reached.
        if (line.find("(SONAME)") != std::string::npos && open < close) return line.substr(open + 1, close - open - 1);
    }
    return "";
}

// The cast is needed because isalnum() is undefined for negative values, which a plain char may
// hold.
bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The names a header declares on lines starting with `marker`: the last
// identifier between the marker and the declaration's "(" or ";".
std::set<std::string> declaredNames(const std::string &header, const std::string &marker) {
    std::set<std::string> names;
    const std::string text = orvex::test::readFile(header);
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        // Skips the marker in the middle of a line, such as in its own #define.
        if (at > 0 && text[at - 1] != '\n') continue;
        const size_t begin = at + marker.size();
        const size_t end = text.find_first_of("(;", begin);
        // The first test has to come first: finding an end proves that text[begin] exists. The
        // second skips longer names that merely begin with the marker.
        if (end == std::string::npos || identifierChar(text[begin])) continue;
        // Walks back from the end over blanks and other signs, then over the name itself: "int
        // f(int a);" stops at the first "(" and gives f.
        size_t last = end;
        while (last > begin && !identifierChar(text[last - 1])) --last;
        size_t first = last;
        while (first > begin && identifierChar(text[first - 1])) --first;
        if (first < last) names.insert(text.substr(first, last - first));
    }
    return names;
}

TEST(SharedLibrary, LibsmcExportsExactlyTheSystemsNames) {
    // A new export has to be added here as well, or the comparison fails.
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
    // The reading of the header itself: the calls and mach_task_self_.
    EXPECT_TRUE(declared.count("IOServiceOpen") && declared.count("IOConnectMethodStructureIStructureO") &&
                declared.count("mach_task_self_"))
        << testing::PrintToString(declared);
    // Two empty sets would be equal too; the check above rules that out by asking for names known
    // to be in the header.
    EXPECT_EQ(definedDynamicSymbols(IOKIT_LIBRARY), declared);
}

TEST(SharedLibrary, EachHasAVersionedSoname) {
    EXPECT_EQ(soname(SMC_SHARED_LIBRARY), "libsmc.so.0");
    EXPECT_EQ(soname(IOKIT_LIBRARY), "liborvex_iokit.so.0");
}

}  // namespace
