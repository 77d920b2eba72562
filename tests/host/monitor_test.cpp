// smc-monitor as a process, with the real bundle, on emulated machines.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "golden_file.h"
#include "monitor_process.h"
#include "planted_link.h"
#include "prometheus_lines.h"
#include "stand_in_fixture.h"
#include "switch_user.h"

namespace orvex::monitor {
namespace {

using orvex::test::readFile;
using orvex::test::ScopedEnv;
using orvex::test::writeFile;
using test::MonitorProcess;
using test::runMonitor;

// A small machine: TC0P reads zero, TM0P fails, fan 1 has a blank name.
constexpr const char *kSmallMachine =
    "  F0Ac  [fpe2]  (bytes 0e 10)\n"
    "  F0ID  [{fds]  (bytes 00 10 00 00 4c 65 66 74 20 20 00 00)\n"
    "  F1Ac  [fpe2]  (bytes 1f 40)\n"
    "  F1ID  [{fds]  (bytes 20 20 00 00)\n"
    "  FNum  [ui8 ]  (bytes 02)\n"
    "  TA0P  [sp78]  (bytes 1e 40)\n"
    "  TC0D  [sp78]  (bytes 2d 80)\n"
    "  TC0H  [sp78]  (bytes 2f 80)\n"
    "  TC0P  [sp78]  (bytes 00 ff)\n"
    "  TG0D  [sp78]  (bytes 3a 80)\n"
    "  TM0P  [sp78]  (bytes 2c 40)\n"
    "fail read TM0P e00002d6\n";

constexpr const char *kSmallCatalog = R"([[sensor]]
key = "TC0D"
name = "CPU Diode"
priority = 1
[[sensor]]
key = "TC0P"
name = "CPU Proximity"
priority = 1
[[sensor]]
key = "TG0D"
name = "gpu diode"
priority = 2
[[sensor]]
key = "TC0H"
name = "CPU Heatsink"
priority = 2
[[sensor]]
key = "TM0P"
name = "Memory"
priority = 3
[[sensor]]
key = "TA0P"
name = "Ambient"
priority = 4
)";

class MonitorTest : public orvex::test::StandInTest {
protected:
    void useSmallMachine() {
        useProfile(kSmallMachine);
        writeFile(dir_ / "sensors.toml", kSmallCatalog);
    }
    std::vector<std::string> smallCatalog() const { return {"--catalog", (dir_ / "sensors.toml").string()}; }
    void useShippedMachine() { useProfile(readFile(SHIPPED_PROFILE)); }

    template <typename... Args>
    std::vector<std::string> args(std::vector<std::string> base, Args... more) {
        (base.push_back(more), ...);
        return base;
    }
};

TEST_F(MonitorTest, TableShowsTheGroupsAndFansAsTheControllerReturnsThem) {
    useSmallMachine();
    auto run = runMonitor(dir_, args(smallCatalog(), "--once"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // TC0H is shown under the name the controller gives it; groups are
    // sorted without regard to case; the unreadable and zero keys are absent.
    EXPECT_EQ(run.out,
              "Priority 1\n"
              "  CPU Diode          45 \u00b0C\n"
              "Priority 2\n"
              "  CPU A Heatsink     47 \u00b0C\n"
              "  gpu diode          58 \u00b0C\n"
              "Priority 3\n"
              "  (none)\n"
              "Priority 4\n"
              "  Ambient            30 \u00b0C\n"
              "Fans\n"
              "  Left              900 rpm\n"
              "  Fan 1            2000 rpm\n");
}

// Display names from the catalog with control characters in them (a
// newline, terminal sequences, a NUL) print escaped in the table, each sensor
// on its own line; JSON carries them whole, escaped as JSON escapes them.
TEST_F(MonitorTest, ControlCharactersInNamesPrintEscaped) {
    useProfile(kSmallMachine);
    writeFile(dir_ / "sensors.toml",
              "[[sensor]]\nkey = \"TC0D\"\nname = \"CPU\\nDiode\"\npriority = 1\n"
              "[[sensor]]\nkey = \"TG0D\"\nname = \"GPU\\u001b[2J\\u001b[31m\"\npriority = 2\n"
              "[[sensor]]\nkey = \"TA0P\"\nname = \"Amb\\u0000ient\"\npriority = 4\n");
    auto table = runMonitor(dir_, args(smallCatalog(), "--once"));
    EXPECT_EQ(table.status, 0);
    EXPECT_EQ(table.err, "");
    EXPECT_EQ(table.out,
              "Priority 1\n"
              "  CPU\\nDiode             45 \u00b0C\n"
              "Priority 2\n"
              "  GPU\\x1b[2J\\x1b[31m     58 \u00b0C\n"
              "Priority 3\n"
              "  (none)\n"
              "Priority 4\n"
              "  Amb\\x00ient            30 \u00b0C\n"
              "Fans\n"
              "  Left                  900 rpm\n"
              "  Fan 1                2000 rpm\n");
    auto json = runMonitor(dir_, args(smallCatalog(), "--once", "--json"));
    ASSERT_EQ(json.status, 0) << json.err;
    nlohmann::json sample = nlohmann::json::parse(json.out);
    EXPECT_EQ(sample["temperatures"][0]["sensors"][0]["name"], "CPU\nDiode");
    EXPECT_EQ(sample["temperatures"][1]["sensors"][0]["name"], "GPU\x1b[2J\x1b[31m");
    EXPECT_EQ(sample["temperatures"][3]["sensors"][0]["name"], std::string("Amb\0ient", 8));
}

TEST_F(MonitorTest, JsonGivesOneObjectPerSampleUntilInterrupted) {
    useShippedMachine();
    MonitorProcess monitor(dir_, {"--json", "--interval", "0.1"});
    ASSERT_TRUE(monitor.waitForLines(3)) << monitor.err();
    monitor.signal(SIGINT);
    EXPECT_EQ(monitor.wait(), 0);
    EXPECT_EQ(monitor.err(), "");

    std::istringstream lines(monitor.out());
    std::string line;
    int samples = 0;
    while (std::getline(lines, line)) {
        ++samples;
        nlohmann::json sample = nlohmann::json::parse(line);
        ASSERT_EQ(sample["temperatures"].size(), 4u);
        const auto &cpu = sample["temperatures"][0];
        EXPECT_EQ(cpu["priority"], 1);
        EXPECT_EQ(cpu["sensors"][4], nlohmann::json::parse(R"({"name":"CPU Diode","celsius":53})"));
        EXPECT_EQ(sample["temperatures"][3]["sensors"][0], nlohmann::json::parse(R"({"name":"Ambient","celsius":30})"));
        EXPECT_EQ(sample["fans"], nlohmann::json::parse(R"([{"name":"Left","rpm":2160},{"name":"Right","rpm":2000}])"));
        EXPECT_GT(sample["time"].get<long long>(), 1500000000);
    }
    EXPECT_GE(samples, 3);
    // Ending released the controller: both of its connections closed.
    EXPECT_EQ(trace("close").size(), 2u);
    EXPECT_EQ(trace("open").size(), 2u);
}

TEST_F(MonitorTest, PrometheusTextfileIsReplacedByRename) {
    useSmallMachine();
    auto prom = dir_ / "smc.prom";
    writeFile(prom, "stale\n");
    std::filesystem::create_hard_link(prom, dir_ / "reader-copy");

    auto run = runMonitor(dir_, args(smallCatalog(), "--once", "--prometheus", prom.string()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(dir_ / "reader-copy"), "stale\n");  // the old file was never written into
    for (const auto &entry : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();

    std::string error;
    auto series = test::parsePrometheusText(readFile(prom), error);
    ASSERT_EQ(error, "") << readFile(prom);
    // Each sensor under its key or fan number, TC0H too under the name
    // discovery gave it; TC0P (zero) and TM0P (unreadable) are absent.
    const struct {
        const char *family, *sensor, *label;
        double value;
    } sensors[] = {
        {"node_hwmon_temp_celsius", "temp_TC0D", "CPU Diode", 45},
        {"node_hwmon_temp_celsius", "temp_TC0H", "CPU A Heatsink", 47},
        {"node_hwmon_temp_celsius", "temp_TG0D", "gpu diode", 58},
        {"node_hwmon_temp_celsius", "temp_TA0P", "Ambient", 30},
        {"node_hwmon_fan_rpm", "fan1", "Left", 900},
        {"node_hwmon_fan_rpm", "fan2", "Fan 1", 2000},
    };
    for (const auto &s : sensors) {
        EXPECT_EQ(test::valueOf(series, s.family, {{"chip", "smc"}, {"sensor", s.sensor}}), s.value) << s.sensor;
        EXPECT_EQ(test::valueOf(series, "node_hwmon_sensor_label",
                                {{"chip", "smc"}, {"label", s.label}, {"sensor", s.sensor}}),
                  1)
            << s.sensor;
    }
    // A value, a label and the sensor's own series per sensor, and the chip;
    // these fans have no limit keys.
    EXPECT_EQ(series.size(), 3u * (4 + 2) + 1);
}

// As root, a textfile link that another user planted in a sticky folder open
// to all (as /tmp is) once had root's private file replaced through it.
TEST_F(MonitorTest, PrometheusRefusesALinkPlantedByAnotherUser) {
    ASSERT_EQ(geteuid(), 0u) << "planting another user's link needs root, as CI runs";
    useSmallMachine();
    const auto sticky = dir_ / "scratch", secret = dir_ / "secret", link = sticky / "smc.prom";
    ASSERT_EQ(orvex::test::makeFolder(sticky, 01777, 0), "");
    writeFile(secret, "root's own\n");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(orvex::test::plantLink(secret, link, orvex::test::kNobody), "");

    auto run = runMonitor(dir_, args(smallCatalog(), "--once", "--prometheus", link.string()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "smc-monitor: refusing to follow the link " + link.string() +
                           ": it is in a sticky folder others may write, and neither you nor the folder's owner "
                           "owns it\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(secret), "root's own\n");
    struct stat st {};
    ASSERT_EQ(lstat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sticky), {}), 1);
}

// Fan limits come through the controller's batch query in the key's own
// form: fpe2 on older machines, "flt " singles on T2 machines.
TEST_F(MonitorTest, PrometheusFanLimitsInEitherForm) {
    const struct {
        const char *profile;
        std::vector<std::pair<const char *, double>> values;  // "family sensor" -> value
    } machines[] = {
        {SHIPPED_PROFILE,
         {{"node_hwmon_fan_rpm fan1", 2160},
          {"node_hwmon_fan_min_rpm fan1", 2160},
          {"node_hwmon_fan_max_rpm fan1", 6156},
          {"node_hwmon_fan_target_rpm fan1", 2160},
          {"node_hwmon_fan_rpm fan2", 2000},
          {"node_hwmon_fan_min_rpm fan2", 2000},
          {"node_hwmon_fan_max_rpm fan2", 5700},
          {"node_hwmon_fan_target_rpm fan2", 2000}}},
        {T2_PROFILE,
         {{"node_hwmon_fan_rpm fan1", 2530},
          {"node_hwmon_fan_min_rpm fan1", 1836},
          {"node_hwmon_fan_max_rpm fan1", 5616},
          {"node_hwmon_fan_target_rpm fan1", 2530},
          {"node_hwmon_fan_rpm fan2", 2398},
          {"node_hwmon_fan_min_rpm fan2", 1700},
          {"node_hwmon_fan_max_rpm fan2", 5200},
          {"node_hwmon_fan_target_rpm fan2", 2400}}},
    };
    const auto prom = dir_ / "smc.prom";
    for (const auto &machine : machines) {
        SCOPED_TRACE(machine.profile);
        useProfile(readFile(machine.profile));
        auto run = runMonitor(dir_, {"--once", "--prometheus", prom.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::string error;
        auto series = test::parsePrometheusText(readFile(prom), error);
        ASSERT_EQ(error, "") << readFile(prom);
        size_t fanSeries = 0;
        for (const auto &s : series) fanSeries += s.name.starts_with("node_hwmon_fan_");
        EXPECT_EQ(fanSeries, machine.values.size());
        for (const auto &[what, value] : machine.values) {
            const std::string text = what;
            const std::string family = text.substr(0, text.find(' ')), sensor = text.substr(text.find(' ') + 1);
            EXPECT_EQ(test::valueOf(series, family, {{"chip", "smc"}, {"sensor", sensor}}), value) << what;
        }
    }
}

// Two fans of one name: the controller's speed of that name is the last
// fan's, and so are the number and limits the textfile gives it.
TEST_F(MonitorTest, PrometheusFansOfOneNameAreTheLastOfThem) {
    useProfile(
        "  F0Ac  [fpe2]  (bytes 0e 10)\n"
        "  F0ID  [{fds]  (bytes 00 10 00 00 4c 65 66 74 20 20 00 00)\n"
        "  F0Mn  [fpe2]  (bytes 0c 80)\n"
        "  F1Ac  [fpe2]  (bytes 1f 40)\n"
        "  F1ID  [{fds]  (bytes 00 10 01 00 4c 65 66 74 20 20 00 00)\n"
        "  F1Mn  [fpe2]  (bytes 1c 20)\n"
        "  FNum  [ui8 ]  (bytes 02)\n"
        "  TC0D  [sp78]  (bytes 2d 80)\n");
    const auto prom = dir_ / "smc.prom";
    auto run = runMonitor(dir_, {"--once", "--prometheus", prom.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    auto series = test::parsePrometheusText(readFile(prom), error);
    ASSERT_EQ(error, "") << readFile(prom);
    std::vector<std::string> fans;
    for (const auto &s : series)
        if (s.name.starts_with("node_hwmon_fan_")) fans.push_back(s.name + " " + s.labels.at("sensor"));
    EXPECT_EQ(fans, (std::vector<std::string>{"node_hwmon_fan_rpm fan2", "node_hwmon_fan_min_rpm fan2"}));
    EXPECT_EQ(test::valueOf(series, "node_hwmon_fan_rpm", {{"chip", "smc"}, {"sensor", "fan2"}}), 2000);
    EXPECT_EQ(test::valueOf(series, "node_hwmon_fan_min_rpm", {{"chip", "smc"}, {"sensor", "fan2"}}), 1800);
}

// Two catalog keys of one name are told apart by their priorities. In one
// priority they cannot be, even where discovery gave them the name (TC0H
// becomes "CPU A Heatsink" beside TC0D): they are left out of the textfile,
// with a line on standard error, and still shown in the table.
TEST_F(MonitorTest, PrometheusSharedNamesAreToldApartByPriorityOrLeftOut) {
    useProfile(kSmallMachine);
    writeFile(dir_ / "shared.toml", R"([[sensor]]
key = "TC0D"
name = "Hot"
priority = 1
[[sensor]]
key = "TA0P"
name = "Hot"
priority = 4
[[sensor]]
key = "TG0D"
name = "CPU A Heatsink"
priority = 2
[[sensor]]
key = "TC0H"
name = "CPU Heatsink"
priority = 2
)");
    const auto prom = dir_ / "smc.prom";
    const std::vector<std::string> catalog{"--catalog", (dir_ / "shared.toml").string()};
    auto run = runMonitor(dir_, args(catalog, "--once", "--prometheus", prom.string()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "smc-monitor: TG0D and TC0H share the name \"CPU A Heatsink\" in priority 2: their "
              "temperatures are left out of " +
                  prom.string() + "\n");
    std::string error;
    auto series = test::parsePrometheusText(readFile(prom), error);
    ASSERT_EQ(error, "") << readFile(prom);
    EXPECT_EQ(test::valueOf(series, "node_hwmon_temp_celsius", {{"chip", "smc"}, {"sensor", "temp_TC0D"}}), 45);
    EXPECT_EQ(test::valueOf(series, "node_hwmon_temp_celsius", {{"chip", "smc"}, {"sensor", "temp_TA0P"}}), 30);
    // The two of one name apart by the priority of their own series.
    EXPECT_EQ(
        test::valueOf(series, "smc_sensor_info",
                      {{"chip", "smc"}, {"key", "TC0D"}, {"label", "Hot"}, {"priority", "1"}, {"sensor", "temp_TC0D"}}),
        1);
    EXPECT_EQ(
        test::valueOf(series, "smc_sensor_info",
                      {{"chip", "smc"}, {"key", "TA0P"}, {"label", "Hot"}, {"priority", "4"}, {"sensor", "temp_TA0P"}}),
        1);
    EXPECT_EQ(series.size(), 3u * (2 + 2) + 1);  // the two temperatures, the fans, the chip

    auto table = runMonitor(dir_, args(catalog, "--once"));
    EXPECT_EQ(table.err, "");
    for (const char *row : {"  CPU A Heatsink     47 \u00b0C\n", "  CPU A Heatsink     58 \u00b0C\n"})
        EXPECT_NE(table.out.find(row), std::string::npos) << table.out;
}

// Macs of 2013 and later name sensors with a lowercase last letter; the
// shipped catalog shows them under their uppercase kin's name. Where a
// machine has both forms, the uppercase one is shown and the other left
// out: in the table, the JSON and the textfile, which then has no name two
// sensors share.
TEST_F(MonitorTest, LowercaseKeysShowUnlessTheirUppercaseKinIsThere) {
    const std::string fan = "  F0Ac  [fpe2]  (bytes 1f 40)\n  FNum  [ui8 ]  (bytes 01)\n";
    const struct {
        const char *what;
        std::string profile;
        std::string table;                 // priority 1 to 4
        std::string cpu;                   // the JSON's priority 1
        std::string core;                  // the key shown as CPU Core 0
        int core0;                         // its reading
        std::vector<std::string> sensors;  // the textfile's temperatures
    } machines[] = {
        {"both forms",
         fan + "  TA0P  [sp78]  (bytes 1e 00)\n  TA0p  [sp78]  (bytes 28 00)\n"
               "  TC0C  [sp78]  (bytes 32 00)\n  TC0c  [sp78]  (bytes 46 00)\n"
               "  TC0p  [sp78]  (bytes 2d 00)\n  TCXC  [sp78]  (bytes 37 00)\n",
         "Priority 1\n"
         "  CPU Core 0        50 \u00b0C\n"
         "  CPU PECI          55 \u00b0C\n"
         "  CPU Proximity     45 \u00b0C\n"
         "Priority 2\n  (none)\nPriority 3\n  (none)\nPriority 4\n"
         "  Ambient           30 \u00b0C\n",
         R"([{"name":"CPU Core 0","celsius":50},{"name":"CPU PECI","celsius":55},)"
         R"({"name":"CPU Proximity","celsius":45}])",
         "TC0C",
         50,
         {"temp_TA0P", "temp_TC0C", "temp_TC0p", "temp_TCXC"}},
        {"only lowercase",
         fan + "  TA0p  [sp78]  (bytes 28 00)\n  TC0c  [sp78]  (bytes 46 00)\n  TC0p  [sp78]  (bytes 2d 00)\n",
         "Priority 1\n"
         "  CPU Core 0        70 \u00b0C\n"
         "  CPU Proximity     45 \u00b0C\n"
         "Priority 2\n  (none)\nPriority 3\n  (none)\nPriority 4\n"
         "  Ambient           40 \u00b0C\n",
         R"([{"name":"CPU Core 0","celsius":70},{"name":"CPU Proximity","celsius":45}])",
         "TC0c",
         70,
         {"temp_TA0p", "temp_TC0c", "temp_TC0p"}},
        {"only uppercase",
         fan + "  TA0P  [sp78]  (bytes 1e 00)\n  TC0C  [sp78]  (bytes 32 00)\n  TC0P  [sp78]  (bytes 2d 00)\n",
         "Priority 1\n"
         "  CPU Core 0        50 \u00b0C\n"
         "  CPU Proximity     45 \u00b0C\n"
         "Priority 2\n  (none)\nPriority 3\n  (none)\nPriority 4\n"
         "  Ambient           30 \u00b0C\n",
         R"([{"name":"CPU Core 0","celsius":50},{"name":"CPU Proximity","celsius":45}])",
         "TC0C",
         50,
         {"temp_TA0P", "temp_TC0C", "temp_TC0P"}},
    };
    const auto prom = dir_ / "smc.prom";
    for (const auto &machine : machines) {
        SCOPED_TRACE(machine.what);
        useProfile(machine.profile);
        auto table = runMonitor(dir_, {"--once"});
        EXPECT_EQ(table.status, 0);
        EXPECT_EQ(table.err, "");
        EXPECT_EQ(table.out, machine.table + "Fans\n  Fan 0           2000 rpm\n");

        auto json = runMonitor(dir_, {"--once", "--json"});
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(nlohmann::json::parse(json.out)["temperatures"][0]["sensors"], nlohmann::json::parse(machine.cpu));

        auto textfile = runMonitor(dir_, {"--once", "--prometheus", prom.string()});
        EXPECT_EQ(textfile.status, 0);
        EXPECT_EQ(textfile.err, "");  // no name shared, none left out for it
        std::string error;
        auto series = test::parsePrometheusText(readFile(prom), error);
        ASSERT_EQ(error, "") << readFile(prom);
        std::vector<std::string> sensors;
        for (const auto &s : series)
            if (s.name == "node_hwmon_temp_celsius") sensors.push_back(s.labels.at("sensor"));
        std::sort(sensors.begin(), sensors.end());
        EXPECT_EQ(sensors, machine.sensors);
        EXPECT_EQ(
            test::valueOf(series, "node_hwmon_temp_celsius", {{"chip", "smc"}, {"sensor", "temp_" + machine.core}}),
            machine.core0);
        EXPECT_EQ(test::valueOf(series, "node_hwmon_sensor_label",
                                {{"chip", "smc"}, {"label", "CPU Core 0"}, {"sensor", "temp_" + machine.core}}),
                  1);
    }
}

// On every shipped profile, with the shipped catalog, the table, the JSON
// (its time aside) and the textfile are as recorded in shipped_output/.
TEST_F(MonitorTest, ShippedProfilesShowAsRecorded) {
    const std::filesystem::path recorded = SHIPPED_OUTPUT;
    for (const auto &file : std::filesystem::directory_iterator(PROFILES_DIR)) {
        if (file.path().extension() != ".txt") continue;
        const std::string name = file.path().stem().string();
        useProfile(readFile(file.path()));
        auto table = runMonitor(dir_, {"--once"});
        EXPECT_EQ(table.status, 0) << name << ": " << table.err;
        orvex::test::expectGolden(recorded / (name + ".table"), table.out);

        auto json = runMonitor(dir_, {"--once", "--json"});
        EXPECT_EQ(json.status, 0) << name << ": " << json.err;
        const std::string timeField = "{\"time\":";
        const size_t comma = json.out.find(',');
        ASSERT_EQ(json.out.rfind(timeField, 0), 0u) << json.out;
        ASSERT_NE(comma, std::string::npos);
        orvex::test::expectGolden(recorded / (name + ".json"), "{" + json.out.substr(comma + 1));

        const auto prom = dir_ / (name + ".prom");
        auto textfile = runMonitor(dir_, {"--once", "--prometheus", prom.string()});
        EXPECT_EQ(textfile.status, 0) << name << ": " << textfile.err;
        orvex::test::expectGolden(recorded / (name + ".prom"), readFile(prom));
    }
}

// --help and --version answer on standard output with status 0, before and
// without any SMC: the version is the project's.
TEST_F(MonitorTest, HelpAndVersionGoToStandardOutput) {
    auto version = runMonitor(dir_, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("smc-monitor ") + PROJECT_VERSION_TEXT + "\n");
    EXPECT_EQ(version.err, "");

    for (const char *help : {"--help", "-h"}) {
        auto run = runMonitor(dir_, {help});
        EXPECT_EQ(run.status, 0) << help;
        EXPECT_EQ(run.out.rfind("Usage: smc-monitor ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--version"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "") << help;
    }
}

// Start-up faults: one line on standard error naming what failed, nothing
// else there (no runtime log lines) and nothing on standard output.
TEST_F(MonitorTest, FaultsEndTheRunWithTheirReason) {
    useSmallMachine();
    writeFile(dir_ / "broken.toml", "[[sensor]]\nkey = \"TC0D\"\n");
    writeFile(dir_ / "garbage.toml", "garbage {{{\n");
    // A bundle folder whose property list is broken, one whose module is no
    // loadable file, and one that is empty.
    for (const char *name : {"bad-plist", "bad-module", "empty"})
        std::filesystem::create_directories(dir_ / (std::string(name) + ".bundle") / "Resources");
    writeFile(dir_ / "bad-plist.bundle" / "Resources" / "Info-gnustep.plist", "{ NSExecutable = \"x\";\n");
    writeFile(dir_ / "bad-module.bundle" / "Resources" / "Info-gnustep.plist", "{ NSExecutable = \"bad-module\"; }\n");
    writeFile(dir_ / "bad-module.bundle" / "bad-module", "not a module\n");
    // Textfile targets that cannot be replaced: a device, a folder, a FIFO, a
    // socket. The device is a null device of the test's own, so that a monitor
    // that renames over it anyway cannot spoil the machine's /dev/null.
    const std::string device = (dir_ / "null").string(), fifo = (dir_ / "fifo").string(),
                      socketPath = (dir_ / "socket").string();
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0) << std::strerror(errno);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    auto path = [&](const char *name) { return (dir_ / name).string(); };
    const std::string unwritable = path("no-folder") + "/smc.prom";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;    // the start of standard error
        std::string names;  // what it must name
        size_t lines = 1;   // of standard error
    };
    const Case cases[] = {
        {{"--catalog", path("broken.toml"), "--once"},
         1,
         "smc-monitor: catalog " + path("broken.toml") + ":1: sensor 1: key TC0D has no name\n",
         "broken.toml"},
        {{"--catalog", path("garbage.toml"), "--once"},
         1,
         "smc-monitor: catalog " + path("garbage.toml"),
         "garbage.toml"},
        {{"--bundle", path("absent.bundle"), "--once"},
         1,
         "smc-monitor: bundle " + path("absent.bundle") + " cannot be loaded\n",
         "absent.bundle"},
        {{"--bundle", path("bad-plist.bundle"), "--once"},
         1,
         "smc-monitor: bundle " + path("bad-plist.bundle"),
         "bad-plist.bundle"},
        {{"--bundle", path("bad-module.bundle"), "--once"},
         1,
         "smc-monitor: bundle " + path("bad-module.bundle"),
         "bad-module.bundle"},
        {{"--bundle", path("empty.bundle"), "--once"},
         1,
         "smc-monitor: bundle " + path("empty.bundle"),
         "empty.bundle"},
        {args(smallCatalog(), "--prometheus", device), 1, "smc-monitor: ", device},
        {args(smallCatalog(), "--prometheus", dir_.string()), 1, "smc-monitor: ", dir_.string()},
        {args(smallCatalog(), "--prometheus", fifo), 1, "smc-monitor: ", fifo},
        {args(smallCatalog(), "--prometheus", socketPath), 1, "smc-monitor: ", socketPath},
        // Not a start-up fault, but the one sample of --once was not written.
        {args(smallCatalog(), "--once", "--prometheus", unwritable), 1,
         "smc-monitor: cannot create " + unwritable + ".tmp-", unwritable},
        {{"--interval", "soon"}, 2, "smc-monitor: --interval wants a number", "\"soon\"", 2},
    };
    for (const Case &c : cases) {
        auto run = runMonitor(dir_, c.args);
        SCOPED_TRACE(c.args.back() + ": " + run.err);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        EXPECT_NE(run.err.find(c.names), std::string::npos);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), static_cast<long>(c.lines));
        EXPECT_EQ(run.err.back(), '\n');
        EXPECT_EQ(run.out, "");
    }
    ::close(listening);
}

// No SMC, or one that cannot be opened: the error names what failed, and
// what the access layer printed meanwhile stays off standard output.
TEST_F(MonitorTest, SmcFaultsNameWhatFailed) {
    const std::string prom = (dir_ / "smc.prom").string();
    struct Case {
        std::optional<std::string> fault;  // a profile directive; none: SMC_DEVICE=none
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {std::nullopt, {"--once"}, "smc-monitor: no SMC found\n"},
        {std::nullopt, {"--once", "--json"}, "smc-monitor: no SMC found\n"},
        {"fail open e00002c7",
         {"--once", "--prometheus", prom},
         "smc-monitor: cannot open the SMC: IOServiceOpen() = e00002c7\n"},
        {"fail open e00002c1", {"--json"}, "smc-monitor: cannot open the SMC: IOServiceOpen() = e00002c1\n"},
        {"fail lookup e00002c0",
         {"--once"},
         "smc-monitor: cannot look up the SMC: IOServiceGetMatchingServices() = e00002c0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        useProfile(std::string(kSmallMachine) + c.fault.value_or("") + "\n");
        ScopedEnv device("SMC_DEVICE", c.fault ? "emulator:" + profile_.string() : "none");
        auto run = runMonitor(dir_, c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(prom));
    }
}

// `smc-monitor | head -3`: the reader goes; the monitor ends as SIGPIPE
// would end it, without a word, having released the controller.
TEST_F(MonitorTest, ClosedStandardOutputEndsTheRunQuietly) {
    useShippedMachine();
    for (std::vector<std::string> format : {std::vector<std::string>{}, {"--json"}}) {
        SCOPED_TRACE(format.empty() ? "table" : "json");
        clearTrace();
        MonitorProcess monitor(dir_, args(format, "--interval", "0.1"), {.user = std::nullopt, .outputToPipe = true});
        std::string read = monitor.readLines(3);
        ASSERT_GE(std::count(read.begin(), read.end(), '\n'), 3) << monitor.err();
        monitor.closeOutput();
        EXPECT_EQ(monitor.wait(std::chrono::seconds(10)), 128 + SIGPIPE);
        EXPECT_EQ(monitor.err(), "");
        EXPECT_EQ(trace("close").size(), 2u);
    }
}

// A tmpfs of its own, small enough to fill (mounting needs CAP_SYS_ADMIN,
// which root has where the tests run).
class SmallDisk {
public:
    explicit SmallDisk(const std::filesystem::path &dir) : dir_(dir) {
        std::filesystem::create_directories(dir_);
        mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return mounted_; }
    const std::string &error() const { return error_; }

    // Takes every free byte with `filler`.
    void fill(const std::filesystem::path &filler) const {
        int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }

private:
    std::filesystem::path dir_;
    bool mounted_ = false;
    std::string error_;
};

// A textfile that cannot be written is one line on standard error per
// sample; the previous file stays, the monitor goes on and writes again
// once it can.
TEST_F(MonitorTest, UnwritableTextfileIsReportedAndWrittenAgainLater) {
    useSmallMachine();
    const std::filesystem::path disk = dir_ / "disk", folder = dir_ / "folder", away = dir_ / "folder.away";
    SmallDisk small(disk);
    ASSERT_TRUE(small.mounted()) << "cannot mount a tmpfs: " << small.error();
    std::filesystem::create_directories(folder);

    struct Case {
        const char *what;
        std::filesystem::path textfile;
        std::function<void()> spoil, mend;
        bool previousStays;  // else nothing is at the path while spoilt
    };
    const Case cases[] = {
        {"disk full", disk / "smc.prom", [&] { small.fill(disk / "filler"); },
         [&] { std::filesystem::remove(disk / "filler"); }, true},
        {"folder gone", folder / "smc.prom", [&] { std::filesystem::rename(folder, away); },
         [&] { std::filesystem::rename(away, folder); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.textfile, "previous\n");
        c.spoil();
        MonitorProcess monitor(dir_, args(smallCatalog(), "--prometheus", c.textfile.string(), "--interval", "0.1"));
        ASSERT_TRUE(monitor.waitForErrorLines(3)) << monitor.err();
        if (c.previousStays)
            EXPECT_EQ(readFile(c.textfile), "previous\n");
        else
            EXPECT_FALSE(std::filesystem::exists(c.textfile));
        std::error_code gone;
        for (const auto &entry : std::filesystem::directory_iterator(c.textfile.parent_path(), gone))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();

        c.mend();
        bool written = false;
        for (int i = 0; i < 1000 && !written; ++i) {
            written = readFile(c.textfile).find("node_hwmon_temp_celsius") != std::string::npos;
            if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(written);
        monitor.signal(SIGTERM);
        EXPECT_EQ(monitor.wait(std::chrono::seconds(10)), 0);

        std::istringstream lines(monitor.err());
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.rfind("smc-monitor: ", 0), 0u) << line;
            EXPECT_NE(line.find(c.textfile.string()), std::string::npos) << line;
        }
        EXPECT_EQ(monitor.out(), "");
    }
}

}  // namespace
}  // namespace orvex::monitor
