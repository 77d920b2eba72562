// smc-doctor's problems, each on a small machine of plain files under its
// root: which problems and notes it names, the exit status and the line
// that shows the cause.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "doctor_fixture.h"
#include "fan_status.h"
#include "requirements.h"
#include "status_file.h"
#include "switch_user.h"

using orvex::test::DoctorRun;
using orvex::test::DoctorTest;
using orvex::test::kAcpiFolder;
using orvex::test::kPlatformFolder;
using orvex::test::problemIds;

namespace {

constexpr const char *kApple = "Apple Inc.";
// The two T2 texts carry different build dates, February 2025 and May 2026, and the MacBookAir
// cases expect opposite results from them. They also use the two date forms, one in parentheses
// and one as a stamp.
constexpr const char *kOldT2Kernel = "#1 SMP PREEMPT_DYNAMIC Debian 6.12.12-1+t2 (2025-02-02)";
constexpr const char *kFixedT2Kernel = "#1 SMP PREEMPT_DYNAMIC Tue May 5 10:00:00 UTC 2026";

// A driver folder holding two fans and the temperatures given as
// key -> millidegrees, laid out as mainline's (and the T2 patch set's) files.
void driverFiles(const DoctorTest &t, const std::string &dir,
                 const std::vector<std::pair<std::string, std::string>> &temperatures) {
    t.put(dir + "/key_count", "120\n");
    t.put(dir + "/key_at_index", "0\n");
    t.put(dir + "/key_at_index_name", "#KEY\n");
    // Fan files are numbered from 1, unlike the indices in the daemon's status file, which start
    // at 0.
    for (int fan = 1; fan <= 2; ++fan) {
        const std::string base = dir + "/fan" + std::to_string(fan);
        t.put(base + "_input", "2000\n");
        t.put(base + "_min", "1200\n");
        t.put(base + "_output", "1200\n");
        t.put(base + "_manual", "0\n");
    }
    // The sensors get temp1, temp2 and so on in the order given, which is why the pairs are a
    // vector and not a map: expected lines such as "TC1C, TC2C" list them in that order.
    int n = 1;
    for (const auto &[key, reading] : temperatures) {
        t.put(dir + "/temp" + std::to_string(n) + "_label", key + "\n");
        t.put(dir + "/temp" + std::to_string(n) + "_input", reading + "\n");
        ++n;
    }
}

// Writes the status through statusText, the fand code's own writer, so the test does not keep a
// second copy of the format. The position in `states` becomes the fan's index.
void statusFile(const DoctorTest &t, const std::vector<orvex::fand::FanStatus::State> &states) {
    orvex::fand::DaemonStatus status;
    for (size_t i = 0; i < states.size(); ++i) {
        orvex::fand::FanStatus fan;
        fan.index = static_cast<int>(i);
        fan.state = states[i];
        // Only a handed-back fan gets a reason; the DaemonLostControl case looks for this very
        // text in the output.
        if (fan.state == orvex::fand::FanStatus::State::handedBack) fan.why = "the fan did not keep its speed";
        status.fans.push_back(fan);
    }
    t.put("/run/orvex-smc/fand.status", orvex::fand::statusText(status, 4321));
}

using States = std::vector<orvex::fand::FanStatus::State>;
constexpr auto kHeld = orvex::fand::FanStatus::State::held;
constexpr auto kHandedBack = orvex::fand::FanStatus::State::handedBack;

// One row of the table: how to lay out the machine and what both output forms must then say. `lay`
// gets the fixture as const, so it can call only the const layout methods.
struct ProblemCase {
    const char *name;
    std::function<void(const DoctorTest &)> lay;
    std::vector<std::string> ids;  // problems and notes, in the output's order
    int status;
    std::string shown;  // a piece of the text output that shows the cause
};

// GoogleTest finds this by the argument's type and prints the case's name in place of the struct's
// raw bytes.
void PrintTo(const ProblemCase &c, std::ostream *os) { *os << c.name; }

// Names become parts of test names, so they must be unique and hold only letters, digits and
// underscores. Cases often come in pairs that differ in one fact, so a change to one machine can
// take away what its neighbour proves.
const ProblemCase kCases[] = {
    {"NoDriverOnAMac",
     [](const DoctorTest &t) { t.machine("MacBookPro11,1", kApple); },
     {"no-driver"},
     1,
     "cause: neither applesmc nor macsmc_hwmon is loaded"},
    {"DriverLoadedWithoutFiles",
     [](const DoctorTest &t) {
         t.machine("MacBookPro11,1", kApple);
         // The module's folder is the only difference from the case before, and it changes the
         // cause while the id stays no-driver.
         t.loadModule("applesmc");
     },
     {"no-driver"},
     1,
     "cause: the driver is loaded but none of its files are in"},
    {"NotAMac",
     [](const DoctorTest &t) { t.machine("ThinkPad T14", "LENOVO"); },
     {"not-a-mac"},
     1,
     "its board vendor is \"LENOVO\""},
    {"AllWell",
     [](const DoctorTest &t) {
         t.machine("MacBookPro11,1", kApple);
         t.loadModule("applesmc");
         // 45250 is 45.25 °C, a live reading, so no dead-sensors note appears.
         driverFiles(t, kPlatformFolder, {{"TC0P", "45250"}});
     },
     {},
     0,
     "fan writes: possible\n"},
    {"DeadSensors",
     [](const DoctorTest &t) {
         t.machine("MacBookPro11,1", kApple);
         // Two of the four readings are dead: -127000 and an exact 0. The 250 is a quarter of a
         // degree, cold but live, so the count must be 2. Dead sensors are only a note, and the
         // status stays 0.
         driverFiles(t, kPlatformFolder, {{"TC0P", "45250"}, {"TC1C", "-127000"}, {"TC2C", "0"}, {"TA0P", "250"}});
     },
     {"dead-sensors"},
     0,
     "2 sensors read as dead: TC1C (-127 °C), TC2C (0 °C)\n"},
    // 2.6.37 to 3.x printed every T key unsigned: -127 °C reads 129000.
    {"DeadSensorsUnsigned",
     [](const DoctorTest &t) {
         t.machine("MacBookPro8,1", kApple, "3.16.0-6-amd64");
         // With a 3.x release 129000 means 129 - 256 = -127 °C and is dead, while 128750 is not,
         // so one sensor is counted.
         driverFiles(t, kPlatformFolder, {{"TC0P", "129000"}, {"TC1C", "128750"}});
     },
     {"dead-sensors"},
     0,
     "1 sensors read as dead: TC0P (-127 °C)\n"},
    {"T2AirOnAnOldKernel",
     [](const DoctorTest &t) {
         t.machine("MacBookAir8,1", kApple, "6.12.12-t2", kOldT2Kernel);
         driverFiles(t, kAcpiFolder, {});
     },
     {"t2-air-writes"},
     1,
     "fan writes on this MacBookAir8,1 fail with EIO"},
    {"T2AirOnAFixedKernel",
     [](const DoctorTest &t) {
         t.machine("MacBookAir9,1", kApple, "6.15.0-t2", kFixedT2Kernel);
         driverFiles(t, kAcpiFolder, {});
     },
     {},
     0,
     "layout: T2 patch set\n"},
    {"T2AirKernelOfUnknownDate",
     [](const DoctorTest &t) {
         // This version text holds no date, and the outcome is the same as for the old kernel: the
         // problem is named and the status is 1.
         t.machine("MacBookAir8,2", kApple, "6.12.12-t2", "#1 SMP PREEMPT_DYNAMIC");
         driverFiles(t, kAcpiFolder, {});
     },
     {"t2-air-writes"},
     1,
     "(this kernel's build date is not known)"},
    {"T2ProOnAnOldKernel",
     [](const DoctorTest &t) {
         // The same kernel text as in T2AirOnAnOldKernel but another model, which shows that the
         // model decides as well as the date.
         t.machine("MacBookPro16,1", kApple, "6.12.12-t2", kOldT2Kernel);
         driverFiles(t, kAcpiFolder, {});
     },
     {},
     0,
     "layout: T2 patch set\n"},
    {"DaemonEnabledNotRunning",
     [](const DoctorTest &t) {
         t.machine("MacBookPro11,1", kApple);
         driverFiles(t, kPlatformFolder, {});
         t.unit("smc-fand.service", "enabled", "failed");
     },
     {"fand-not-running"},
     1,
     "smc-fand: installed, enabled, not running\n"},
    {"DaemonHoldingItsFans",
     [](const DoctorTest &t) {
         t.machine("MacBookPro11,1", kApple);
         driverFiles(t, kPlatformFolder, {});
         t.unit("smc-fand.service", "enabled", "active");
         // Two held entries match the two fans that driverFiles lays out, which gives "2 of 2".
         statusFile(t, States{kHeld, kHeld});
     },
     {},
     0,
     "smc-fand status: holding 2 of 2 fans\n"},
    {"DaemonLostControl",
     [](const DoctorTest &t) {
         t.machine("MacBookPro11,1", kApple);
         driverFiles(t, kPlatformFolder, {});
         t.unit("smc-fand.service", "enabled", "active");
         // One fan handed back is enough for status 1. It is the second entry, so its index is 1
         // and the output calls it fan 1.
         statusFile(t, States{kHeld, kHandedBack});
     },
     {"fand-lost-control"},
     1,
     "handed back fans it should hold: fan 1: the fan did not keep its speed\n"},
    {"ConfigRefused",
     [](const DoctorTest &t) {
         t.machine("MacBookPro11,1", kApple);
         driverFiles(t, kPlatformFolder, {});
         t.put("/etc/orvex-smc/fand.toml", "method = \"loudest\"\n");
     },
     {"config-refused"},
     1,
     "configuration is refused: /etc/orvex-smc/fand.toml:1:"},
    {"MonitorInstalledOnly",
     [](const DoctorTest &t) {
         t.machine("MacBookPro11,1", kApple);
         driverFiles(t, kPlatformFolder, {});
         t.put("/usr/bin/smc-monitor", "");
     },
     {},
     0,
     "smc-monitor: installed, not enabled, not running\n"},
};

// GoogleTest builds a new fixture for each case, so no files carry over from one machine to the
// next.
class DoctorProblems : public DoctorTest, public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(DoctorProblems, NamesTheProblemAndItsCause) {
    const ProblemCase &c = GetParam();
    c.lay(*this);
    // The program runs twice on the same files: the JSON gives the exact list of ids, the text
    // gives the line with the cause, and both runs must end with the same status.
    DoctorRun json = run({"--json"});
    EXPECT_EQ(problemIds(json.out), c.ids) << json.out;
    EXPECT_EQ(json.status, c.status);
    DoctorRun text = run();
    EXPECT_EQ(text.status, c.status);
    EXPECT_NE(text.out.find(c.shown), std::string::npos) << text.out;
    EXPECT_EQ(text.err, "");
}

INSTANTIATE_TEST_SUITE_P(Machines, DoctorProblems, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProblemCase> &run) { return std::string(run.param.name); });

// systemctl that never answers is killed after its bound; the rest is told.
TEST_F(DoctorTest, SystemctlThatHangsIsGivenUpOn) {
    machine("MacBookPro11,1", kApple);
    driverFiles(*this, kPlatformFolder, {});
    // Replaces the script that answers at once, so it has to come before run. The script sleeps 60
    // s, far beyond the 3 s the program grants.
    systemctlHangs();
    DoctorRun result = run();
    // A silent systemctl is not a problem in itself: the status stays 0, and the fans are still
    // counted from the driver's files.
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("smc-fand: not installed (systemctl gave no answer within 3 s)\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("fans: 2, 2 reading\n"), std::string::npos) << result.out;
}

// A user sees the driver's files, not the key table, the fan writes or the daemon's status.
TEST_F(DoctorTest, AUserIsToldWhatNeedsRoot) {
    REQUIRE_ROOT_TO_SWITCH_USER();
    machine("MacBookPro11,1", kApple);
    driverFiles(*this, kPlatformFolder, {{"TC0P", "45250"}});
    put("/run/orvex-smc/fand.status", "{}");
    // Leaves access to the owner alone. run opens the scratch folder to the other user, so without
    // this line that user could reach the status file and the "not seen" line would not be tested.
    std::filesystem::permissions(root() / "run/orvex-smc", std::filesystem::perms::owner_all);
    DoctorRun result = run({"--json"}, orvex::test::kNobody);
    // The list is compared whole, so what the user cannot read must not bring up further problems
    // beside not-root.
    EXPECT_EQ(problemIds(result.out), std::vector<std::string>{"not-root"}) << result.out;
    EXPECT_EQ(result.status, 1);
    DoctorRun text = run({}, orvex::test::kNobody);
    for (const char *line : {"user: not root\n", "key table: needs root\n", "fan writes: need root\n",
                             "smc-fand status: not seen (its status file is root's alone)\n",
                             "problem (not-root): not root: the key table and fan writes need root\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
}

// `err` is the complete text expected on standard error, newline included, since it is compared
// for equality.
struct UsageCase {
    std::vector<std::string> args;
    std::string err;
};

// A wrong command line: one line on standard error, nothing else, status 2.
TEST_F(DoctorTest, WrongCommandLines) {
    // No machine is laid out here, yet the expected status is 2 and not the 1 used for problems. A
    // known option with a value gets its own message instead of "unknown argument".
    const UsageCase cases[] = {
        {{"--verbose"}, "smc-doctor: unknown argument \"--verbose\" (try 'smc-doctor --help')\n"},
        {{"--json=yes"}, "smc-doctor: --json takes no value (try 'smc-doctor --help')\n"},
        {{"status"}, "smc-doctor: unknown argument \"status\" (try 'smc-doctor --help')\n"},
    };
    for (const UsageCase &c : cases) {
        DoctorRun result = run(c.args);
        EXPECT_EQ(result.status, 2) << c.args[0];
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
    DoctorRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the help begins with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: smc-doctor [--json]\n", 0), 0u) << help.out;
}

}  // namespace
