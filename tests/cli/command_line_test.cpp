// The smc program as a user runs it: argument lists against small emulated
// machines, with the exact standard output and exit status.
#include <gtest/gtest.h>

#include "case_name.h"
#include "smc_program.h"

using orvex::test::ScopedEnv;
using orvex::test::SmcProgramTest;

namespace {

// Runs the smc program with given arguments against an emulated machine and compares its standard
// output and exit status exactly. useProfile() sets the machine up, smc() runs the program and
// returns what it printed, and trace(), calls() and callSummary() show what reached the device.
// The rows of kCases share one healthy machine, while those of kFailures bring their own profile
// or none at all. The single tests between them check what a table of outputs cannot: the calls
// sent, standard error, and a write that lasts into the next run.
constexpr const char *kUsage =
    "Apple System Management Control (SMC) tool 0.01\n"
    "Usage:\n"
    "smc [options]\n"
    "    -f         : fan info decoded\n"
    "    -h         : help\n"
    "    -k <key>   : key to manipulate\n"
    "    -l         : list all keys and values\n"
    "    -r         : read the value of a key\n"
    "    -w <value> : write the specified value to a key\n"
    "    -v         : version\n"
    "\n";

// Profile lines have the form of the program's own listing. An fpe2 value has two fraction bits,
// so its bytes hold four times the number shown: 0e 10 is 3600, or 900, and 07 d0 is 2000, or 500.
constexpr const char *kMachine =
    "  F0Ac  [fpe2]  900 (bytes 0e 10)\n"
    "  F0Mn  [fpe2]  500 (bytes 07 d0)\n"
    "  FNum  [ui8 ]  1 (bytes 01)\n"
    "  OSK0  [ch8*]  no data\n"
    "  TC0D  [sp78]  (bytes 2d 80)\n";

// The listing adds #KEY to the five keys of the profile and counts it too, which makes six. A key
// added to kMachine has to be added here, and the count raised.
constexpr const char *kListing =
    "  #KEY  [ui32]  6 (bytes 00 00 00 06)\n"
    "  F0Ac  [fpe2]  900 (bytes 0e 10)\n"
    "  F0Mn  [fpe2]  500 (bytes 07 d0)\n"
    "  FNum  [ui8 ]  1 (bytes 01)\n"
    "  OSK0  [ch8*]  no data\n"
    "  TC0D  [sp78]  (bytes 2d 80)\n";

// Fan speeds whose keys kMachine does not have print as 0, and the mode as auto, instead of ending
// the report with an error.
constexpr const char *kFans =
    "Total fans in system: 1\n"
    "\n"
    "Fan #0:\n"
    "    Actual speed : 900\n"
    "    Minimum speed: 500\n"
    "    Maximum speed: 0\n"
    "    Safe speed   : 0\n"
    "    Target speed : 0\n"
    "    Mode         : auto\n";

// An even number of valid digits, so the length over 64 is the one reason to refuse it.
const std::string k66Digits(66, '1');

struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string out;
    int status;
};

// All against kMachine.
const Case kCases[] = {
    {"NoArguments", {}, kUsage, 1},
    {"HelpAfterListResets", {"-l", "-h"}, kUsage, 1},
    {"ListAfterHelp", {"-h", "-l"}, kListing, 0},
    {"LaterOperationWins", {"-r", "-l"}, kListing, 0},
    {"KeyAfterOperation", {"-l", "-r", "-k", "FNum"}, "  FNum  [ui8 ]  1 (bytes 01)\n", 0},
    {"NonOptionsIgnored", {"extra", "-l", "more"}, kListing, 0},
    {"UnknownOption", {"-x"}, kUsage, 1},
    {"KeyWithoutArgument", {"-l", "-k"}, kUsage, 1},
    {"Version", {"-v"}, "0.01\n", 0},
    {"VersionEndsRunBeforeList", {"-l", "-v"}, "0.01\n", 0},
    {"InvalidValueBeforeVersion", {"-w", "0", "-v"}, "Error: value is not valid\n", 1},
    {"VersionBeforeInvalidValue", {"-v", "-w", "0"}, "0.01\n", 0},
    {"ReadWithoutKey", {"-r"}, "Error: specify a key to read\n", 0},
    {"ReadCutsKeyToFour", {"-k", "TC0Dxyz", "-r"}, "  TC0D  [sp78]  (bytes 2d 80)\n", 0},
    {"ReadFixedPoint", {"-r", "-k", "F0Ac"}, "  F0Ac  [fpe2]  900 (bytes 0e 10)\n", 0},
    {"ReadZeroSize", {"-r", "-k", "OSK0"}, "  OSK0  [ch8*]  no data\n", 0},
    {"ReadUnknownKeyIsNoData", {"-r", "-k", "ZZZZ"}, "  ZZZZ  [    ]  no data\n", 0},
    {"WriteWithoutKey", {"-w", "0fa0"}, "Error: specify a key to write\n", 0},
    {"OneDigitIsInvalid", {"-k", "FNum", "-w", "0"}, "Error: value is not valid\n", 1},
    {"OddLengthIsInvalid", {"-k", "F0Mn", "-w", "0fa"}, "Error: value is not valid\n", 1},
    {"Over64DigitsIsInvalid", {"-k", "F0Mn", "-w", k66Digits}, "Error: value is not valid\n", 1},
    // Whole pairs, yet not all hex digits: each would convert to two bytes of F0Mn.
    {"LetterOIsInvalid", {"-k", "F0Mn", "-w", "2eeO"}, "Error: value is not valid\n", 1},
    {"NonHexLettersAreInvalid", {"-k", "F0Mn", "-w", "zzzz"}, "Error: value is not valid\n", 1},
    {"HexPrefixIsInvalid", {"-k", "F0Mn", "-w", "0x12"}, "Error: value is not valid\n", 1},
    {"BlankIsInvalid", {"-k", "F0Mn", "-w", " fa0"}, "Error: value is not valid\n", 1},
    {"MinusSignIsInvalid", {"-k", "F0Mn", "-w", "-1a0"}, "Error: value is not valid\n", 1},
    {"PlusSignIsInvalid", {"-k", "F0Mn", "-w", "+1a0"}, "Error: value is not valid\n", 1},
    {"NonAsciiIsInvalid", {"-k", "F0Mn", "-w", "0f\xc3\xa9"}, "Error: value is not valid\n", 1},
    {"InvalidValueWithoutKey", {"-w", "zzzz"}, "Error: value is not valid\n", 1},
    {"UpperCaseDigitsWrite", {"-k", "F0Mn", "-w", "0FA0"}, "", 0},
    {"WriteOfOtherSizeRefused", {"-w", "0102", "-k", "FNum"}, "Error: SMCWriteKey() = e00002bc\n", 0},
    {"EmptyValueRefusedForSizedKey", {"-k", "F0Mn", "-w", ""}, "Error: SMCWriteKey() = e00002bc\n", 0},
    {"EmptyValueToZeroSizeKey", {"-k", "OSK0", "-w", ""}, "", 0},
    {"WriteMatchingSize", {"-w", "0102", "-k", "F0Mn"}, "", 0},
    {"Fans", {"-f"}, kFans, 0},
};

// Cases print as their names in test listings.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// A class of its own, so that the TEST_F tests below can use the plain fixture, which has no
// parameter to give them.
class CommandLine : public SmcProgramTest, public ::testing::WithParamInterface<Case> {};

TEST_P(CommandLine, PrintsExactlyAndExits) {
    useProfile(kMachine);
    auto result = smc(GetParam().args);
    EXPECT_EQ(result.out, GetParam().out);
    EXPECT_EQ(result.status, GetParam().status);
    // Exit status 1 ends the run while parsing, before any connection.
    if (GetParam().status == 1) {
        // The rule is checked in one direction only: -v also ends the run while parsing, but with
        // status 0, so the next test covers it.
        EXPECT_EQ(trace().size(), 0u);
    }
}

// Without this line the TEST_P body would have no cases to run.
INSTANTIATE_TEST_SUITE_P(Smc, CommandLine, ::testing::ValuesIn(kCases), orvex::test::caseName);

// Runs that end while parsing never reach the SMC.
TEST_F(SmcProgramTest, EndingWhileParsingOpensNoConnection) {
    useProfile(kMachine);
    // Three ways to end while parsing: an invalid value, the version and the help. In the first
    // two a key or a listing had already been asked for, and still nothing may be opened.
    for (auto args : std::vector<std::vector<std::string>>{{"-k", "FNum", "-w", "0"}, {"-l", "-v"}, {"-h"}}) {
        smc(args);
        EXPECT_TRUE(trace().empty()) << args[0] << " " << args[1];
    }
}

TEST_F(SmcProgramTest, GetoptDiagnosticsGoToStandardError) {
    useProfile(kMachine);
    auto result = smc({"-x"});
    // The full wording belongs to the C library's getopt, so only a part of it is looked for. The
    // usage text still goes to standard output.
    EXPECT_NE(result.err.find("invalid option"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, kUsage);
}

TEST_F(SmcProgramTest, RefusedWriteSendsNoBytes) {
    useProfile(kMachine);
    smc({"-w", "0102", "-k", "FNum"});
    // Two bytes are offered to a key that holds one. The size is compared after these two calls,
    // and the 6 entry that a successful write adds, as in the next test, must not appear.
    EXPECT_EQ(callSummary(), (std::vector<std::string>{"9:FNum", "5:FNum"}));
    EXPECT_EQ(trace("open").size(), 1u);
    // The connection is closed even though the write was refused.
    EXPECT_EQ(trace("close").size(), 1u);
}

TEST_F(SmcProgramTest, WriteLastsForTheNextRun) {
    useProfile(kMachine);
    auto written = smc({"-k", "F0Mn", "-w", "0fa0"});
    EXPECT_EQ(written.out, "");
    // The key is looked up and read before it is written, so the write has to be the last call;
    // its size is checked through back() below.
    EXPECT_EQ(callSummary(), (std::vector<std::string>{"9:F0Mn", "5:F0Mn", "6:F0Mn"}));
    EXPECT_EQ(calls().back().at("size"), "2");
    auto read = smc({"-k", "F0Mn", "-r"});
    // 0f a0 is 4000, and divided by four it shows as 1000. The second run can print this only if
    // the emulated machine kept the bytes after the first run ended.
    EXPECT_EQ(read.out, "  F0Mn  [fpe2]  1000 (bytes 0f a0)\n");
}

// A failing device: the operation reports the status it got; exit status 0,
// or 1 for a listing, which is no listing unless whole.
struct FailureCase {
    const char *name;
    const char *profile;  // nullptr: no SMC at all
    std::vector<std::string> args;
    std::string out;
    // Left out in rows that exit with 0, so a row for a failed listing has to give its 1.
    int status = 0;
};

// A "fail" line in a profile names the step that fails and the status it returns. A failed read,
// key lookup or write reports that status itself. When no connection can be opened there are two
// lines, first the cause and then the operation's own status: 10000003 for a listing, read or
// write, but e00002bc for the fans.
const FailureCase kFailures[] = {
    {"NoSmcList", nullptr, {"-l"}, "Error: no SMC found\nError: SMCPrintAll() = 10000003\n", 1},
    {"NoSmcRead", nullptr, {"-k", "FNum", "-r"}, "Error: no SMC found\nError: SMCReadKey() = 10000003\n"},
    {"NoSmcWrite", nullptr, {"-k", "FNum", "-w", "01"}, "Error: no SMC found\nError: SMCWriteKey() = 10000003\n"},
    {"NoSmcFans", nullptr, {"-f"}, "Error: no SMC found\nError: SMCPrintFans() = e00002bc\n"},
    {"OpenRefused",
     "fail open e00002c1\n  FNum  [ui8 ]  (bytes 01)\n",
     {"-l"},
     "Error: IOServiceOpen() = e00002c1\nError: SMCPrintAll() = 10000003\n",
     1},
    {"LookupFails",
     "fail lookup 0000002a\n",
     {"-f"},
     "Error: IOServiceGetMatchingServices() = 0000002a\nError: SMCPrintFans() = e00002bc\n"},
    {"ReadFails",
     "fail read TC0D e00002d6\n  TC0D  [sp78]  (bytes 2d 80)\n",
     {"-r", "-k", "TC0D"},
     "Error: SMCReadKey() = e00002d6\n"},
    {"KeyInfoFails",
     "fail info TC0D e00002c0\n  TC0D  [sp78]  (bytes 2d 80)\n",
     {"-r", "-k", "TC0D"},
     "Error: SMCReadKey() = e00002c0\n"},
    {"WriteFails",
     "fail write F0Mn e00002c1\n  F0Mn  [fpe2]  (bytes 07 d0)\n",
     {"-k", "F0Mn", "-w", "0fa0"},
     "Error: SMCWriteKey() = e00002c1\n"},
};

// Cases print as their names in test listings.
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class DeviceFailure : public SmcProgramTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DeviceFailure, ReportsTheStatus) {
    const auto &c = GetParam();
    // Declared outside the branch so that the setting still holds when smc() runs below; inside
    // it, the object would be destroyed before the program starts.
    std::optional<ScopedEnv> noDevice;
    if (c.profile)
        useProfile(c.profile);
    else
        noDevice.emplace("SMC_DEVICE", "none");
    auto result = smc(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Smc, DeviceFailure, ::testing::ValuesIn(kFailures), orvex::test::caseName);

}  // namespace
