// smc-monitor as a process, with the real bundle, on emulated machines.
#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "emulated_smc_fixture.h"
#include "monitor_process.h"
#include "prometheus_lines.h"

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

constexpr const char *kSmallCatalog = R"({ sensors = (
    { key = TC0D; name = "CPU Diode"; priority = 1; },
    { key = TC0P; name = "CPU Proximity"; priority = 1; },
    { key = TG0D; name = "gpu diode"; priority = 2; },
    { key = TC0H; name = "CPU Heatsink"; priority = 2; },
    { key = TM0P; name = "Memory"; priority = 3; },
    { key = TA0P; name = "Ambient"; priority = 4; }
); })";

class MonitorTest : public orvex::test::EmulatedSmcTest {
protected:
    void useSmallMachine() {
        useProfile(kSmallMachine);
        writeFile(dir_ / "sensors.plist", kSmallCatalog);
    }
    std::vector<std::string> smallCatalog() const { return {"--catalog", (dir_ / "sensors.plist").string()}; }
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

TEST_F(MonitorTest, JsonGivesOneObjectPerSampleUntilInterrupted) {
    useShippedMachine();
    MonitorProcess monitor(dir_, {"--json", "--interval", "0.05"});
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
        EXPECT_EQ(sample["fans"],
                  nlohmann::json::parse(R"([{"name":"Left","rpm":2160},{"name":"Right","rpm":2000}])"));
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
    auto labelled = [&](const std::string &family, const std::string &label) -> std::optional<double> {
        for (const auto &s : series)
            if (s.name == "node_hwmon_sensor_label" && s.labels.at("label") == label)
                return test::valueOf(series, family, {{"chip", "smc"}, {"sensor", s.labels.at("sensor")}});
        return std::nullopt;
    };
    EXPECT_EQ(labelled("node_hwmon_temp_celsius", "CPU Diode"), 45);
    EXPECT_EQ(labelled("node_hwmon_temp_celsius", "gpu diode"), 58);
    EXPECT_EQ(labelled("node_hwmon_temp_celsius", "Ambient"), 30);
    EXPECT_EQ(labelled("node_hwmon_fan_rpm", "Left"), 900);
    EXPECT_EQ(labelled("node_hwmon_fan_rpm", "Fan 1"), 2000);
    EXPECT_EQ(series.size(), 2u * (4 + 2));  // a value and a label per sensor
}

TEST_F(MonitorTest, NoSmcIsOneLineOnStandardError) {
    ScopedEnv none("SMC_DEVICE", "none");
    auto run = runMonitor(dir_, {"--once"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "smc-monitor: no SMC found\n");
}

TEST_F(MonitorTest, FaultsEndTheRunWithTheirReason) {
    useSmallMachine();
    writeFile(dir_ / "broken.plist", "{ sensors = ( { key = TC0D; } ); }");
    const std::string broken = (dir_ / "broken.plist").string(), absent = (dir_ / "absent.bundle").string(),
                      unwritable = (dir_ / "no-folder" / "smc.prom").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // the start of standard error
    };
    const Case cases[] = {
        {{"--catalog", broken, "--once"}, 1, "smc-monitor: catalog " + broken + " entry 1 key TC0D has no name\n"},
        {{"--bundle", absent, "--once"}, 1, "smc-monitor: bundle " + absent + " cannot be loaded\n"},
        {args(smallCatalog(), "--prometheus", unwritable), 1, "smc-monitor: cannot create " + unwritable + ".tmp-"},
        {{"--interval", "soon"}, 2, "smc-monitor: --interval wants a number"},
    };
    for (const Case &c : cases) {
        auto run = runMonitor(dir_, c.args);
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace orvex::monitor
