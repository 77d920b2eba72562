#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "formats.h"
#include "prometheus_lines.h"

namespace orvex::monitor {
namespace {

Sample smallSample() {
    Sample s;
    s.groups[0] = {{"CPU Diode", 53}, {"CPU Proximity", 46}};
    s.groups[2] = {{"Pal\u00e9 \"Rest\"", -1}};
    s.fans = {{"Left", 2160}, {"Fan 1", 0}};
    return s;
}

TEST(MonitorTable, AlignsNamesAcrossGroupsAndMarksEmptyOnes) {
    // The name column is as wide as the longest name in columns, not bytes
    // ("Palé" has one two-byte character).
    EXPECT_EQ(formatTable(smallSample()),
              "Priority 1\n"
              "  CPU Diode         53 \u00b0C\n"
              "  CPU Proximity     46 \u00b0C\n"
              "Priority 2\n"
              "  (none)\n"
              "Priority 3\n"
              "  Pal\u00e9 \"Rest\"       -1 \u00b0C\n"
              "Priority 4\n"
              "  (none)\n"
              "Fans\n"
              "  Left            2160 rpm\n"
              "  Fan 1              0 rpm\n");
}

// Control characters in a name print as C escapes them, so each sensor is
// one line and the terminal is sent no control sequence; the name column is
// as wide as the longest name printed.
TEST(MonitorTable, NamesShowTheirControlCharactersEscaped) {
    Sample s;
    s.groups[0] = {{"Two\nLines", 45}, {"Red\x1b[31m", 46}};
    s.groups[1] = {{std::string("Nul\0!", 5), 47}, {"Tab\tBell\a", 48}};
    s.groups[2] = {{"Back\\slash", 49}, {"Del\x7f", 50}};
    s.groups[3] = {{"Csi\u009b2J", 51}};
    s.fans = {{"Pal\u00e9\r", 2160}};
    EXPECT_EQ(formatTable(s),
              "Priority 1\n"
              "  Two\\nLines        45 \u00b0C\n"
              "  Red\\x1b[31m       46 \u00b0C\n"
              "Priority 2\n"
              "  Nul\\x00!          47 \u00b0C\n"
              "  Tab\\tBell\\a       48 \u00b0C\n"
              "Priority 3\n"
              "  Back\\\\slash       49 \u00b0C\n"
              "  Del\\x7f           50 \u00b0C\n"
              "Priority 4\n"
              "  Csi\\xc2\\x9b2J     51 \u00b0C\n"
              "Fans\n"
              "  Pal\u00e9\\r          2160 rpm\n");
}

TEST(MonitorJson, OneLineThatParsesBackToTheSample) {
    std::string line = formatJson(smallSample(), 1700000000);
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    nlohmann::json j = nlohmann::json::parse(line);
    EXPECT_EQ(j["time"], 1700000000);
    ASSERT_EQ(j["temperatures"].size(), 4u);
    for (std::size_t g = 0; g < 4; ++g) EXPECT_EQ(j["temperatures"][g]["priority"], g + 1);
    EXPECT_EQ(j["temperatures"][0]["sensors"],
              nlohmann::json::parse(R"([{"name":"CPU Diode","celsius":53},{"name":"CPU Proximity","celsius":46}])"));
    EXPECT_TRUE(j["temperatures"][1]["sensors"].empty());
    EXPECT_EQ(j["temperatures"][2]["sensors"][0]["name"], "Pal\u00e9 \"Rest\"");
    EXPECT_EQ(j["temperatures"][2]["sensors"][0]["celsius"], -1);
    EXPECT_EQ(j["fans"], nlohmann::json::parse(R"([{"name":"Left","rpm":2160},{"name":"Fan 1","rpm":0}])"));
}

TEST(MonitorJson, InvalidUtf8InANameDoesNotLoseTheSample) {
    Sample s;
    s.fans = {{"Fan\xff", 1200}};
    nlohmann::json j = nlohmann::json::parse(formatJson(s, 0));
    EXPECT_EQ(j["fans"][0]["rpm"], 1200);
}

// What the controller side gives: keys for the temperatures, SMC numbers and
// limits for the fans.
Sample labelledSample() {
    Sample s;
    s.groups[0] = {{"CPU Diode", 53, "TC0D"}, {"CPU Proximity", 46, "TC0P"}};
    s.groups[2] = {{"Pal\u00e9 \"Rest\"", -1, "Ts0P"}};
    s.fans = {{"Left", 2160, 0, 2000, 6156, 2100}, {"Fan 1", 0, 1, std::nullopt, 5700, std::nullopt}};
    return s;
}

std::vector<test::Series> parsed(const std::string &text) {
    std::string error;
    auto lines = test::parsePrometheusText(text, error);
    EXPECT_EQ(error, "") << text;
    return lines;
}

TEST(MonitorPrometheus, HwmonStyleSeriesWithLabels) {
    const std::string text = formatPrometheus(labelledSample());
    const auto lines = parsed(text);
    const struct {
        const char *family, *sensor;
        std::optional<double> value;
    } cases[] = {
        {"node_hwmon_temp_celsius", "temp_TC0D", 53},
        {"node_hwmon_temp_celsius", "temp_TC0P", 46},
        {"node_hwmon_temp_celsius", "temp_Ts0P", -1},
        {"node_hwmon_fan_rpm", "fan1", 2160},
        {"node_hwmon_fan_rpm", "fan2", 0},
        {"node_hwmon_fan_min_rpm", "fan1", 2000},
        {"node_hwmon_fan_min_rpm", "fan2", std::nullopt},  // a fan lacking a key lacks the series
        {"node_hwmon_fan_max_rpm", "fan1", 6156},
        {"node_hwmon_fan_max_rpm", "fan2", 5700},
        {"node_hwmon_fan_target_rpm", "fan1", 2100},
        {"node_hwmon_fan_target_rpm", "fan2", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(test::valueOf(lines, c.family, {{"chip", "smc"}, {"sensor", c.sensor}}), c.value)
            << c.family << " " << c.sensor;
    const std::pair<const char *, const char *> labels[] = {
        {"temp_TC0D", "CPU Diode"},
        {"temp_TC0P", "CPU Proximity"},
        {"temp_Ts0P", "Pal\u00e9 \"Rest\""},
        {"fan1", "Left"},
        {"fan2", "Fan 1"},
    };
    for (const auto &[sensor, label] : labels)
        EXPECT_EQ(
            test::valueOf(lines, "node_hwmon_sensor_label", {{"chip", "smc"}, {"label", label}, {"sensor", sensor}}), 1)
            << sensor;
    EXPECT_EQ(test::valueOf(lines, "node_hwmon_chip_names", {{"chip", "smc"}, {"chip_name", "applesmc"}}), 1);
    // The sensors' own series: a temperature's priority (its group) and key,
    // a fan's SMC number as smc-fand labels it, each with its name.
    const std::map<std::string, std::string> infos[] = {
        {{"key", "TC0D"}, {"label", "CPU Diode"}, {"priority", "1"}, {"sensor", "temp_TC0D"}},
        {{"key", "TC0P"}, {"label", "CPU Proximity"}, {"priority", "1"}, {"sensor", "temp_TC0P"}},
        {{"key", "Ts0P"}, {"label", "Pal\u00e9 \"Rest\""}, {"priority", "3"}, {"sensor", "temp_Ts0P"}},
        {{"fan", "0"}, {"label", "Left"}, {"sensor", "fan1"}},
        {{"fan", "1"}, {"label", "Fan 1"}, {"sensor", "fan2"}},
    };
    for (auto info : infos) {
        info["chip"] = "smc";
        EXPECT_EQ(test::valueOf(lines, "smc_sensor_info", info), 1) << info["sensor"];
    }
    // The chip, three temperatures, two speeds, four limits, five labels,
    // five sensors' own: nothing else.
    EXPECT_EQ(lines.size(), 1u + 3 + 2 + 4 + 5 + 5);
    EXPECT_NE(text.find("# TYPE node_hwmon_temp_celsius gauge\n"), std::string::npos);
    // Escaped in the text itself, as the format wants.
    EXPECT_NE(text.find("label=\"Pal\u00e9 \\\"Rest\\\"\""), std::string::npos);
}

// A sensor's label is its key or fan number: one missing from a sample, or
// reading 0 at start (the controller leaves such a one out), changes no
// other sensor's series.
TEST(MonitorPrometheus, SensorsKeepTheirLabelsWhenOthersAreMissing) {
    const Sample full = labelledSample();
    const std::string fullText = formatPrometheus(full);
    const struct {
        const char *what;
        std::function<void(Sample &)> change;
    } cases[] = {
        {"first temperature missing", [](Sample &s) { s.groups[0].erase(s.groups[0].begin()); }},
        {"a whole group missing", [](Sample &s) { s.groups[0].clear(); }},
        {"first fan missing", [](Sample &s) { s.fans.erase(s.fans.begin()); }},
        {"a sensor new in front",
         [](Sample &s) {
             s.groups[0].insert(s.groups[0].begin(), {"Ambient", 30, "TA0P"});
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Sample changed = full;
        c.change(changed);
        const std::string text = formatPrometheus(changed);
        parsed(text);
        // Every series line of the changed sample is the full sample's line
        // for that sensor, but for the new sensor.
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const bool added = line.find("TA0P") != std::string::npos || line.find("Ambient") != std::string::npos;
            if (line.starts_with("#") || added) continue;
            EXPECT_NE(fullText.find(line + "\n"), std::string::npos) << line;
        }
    }
}

// A reading the controller side could not tie to a key or fan number gets
// no series; a key or number met twice keeps its first sensor, as a series
// written twice would lose the whole file.
TEST(MonitorPrometheus, UnlabelledAndRepeatedSensorsAreLeftOut) {
    Sample s;
    s.groups[0] = {{"CPU", 50, ""}, {"CPU Diode", 53, "TC0D"}};
    s.groups[1] = {{"Again", 60, "TC0D"}};
    s.fans = {{"Left", 2160, 0}, {"Stray", 1000, -1}, {"Twin", 3000, 0}};
    const auto lines = parsed(formatPrometheus(s));
    EXPECT_EQ(test::valueOf(lines, "node_hwmon_temp_celsius", {{"chip", "smc"}, {"sensor", "temp_TC0D"}}), 53);
    EXPECT_EQ(test::valueOf(lines, "node_hwmon_fan_rpm", {{"chip", "smc"}, {"sensor", "fan1"}}), 2160);
    std::vector<std::string> labels;
    for (const auto &l : lines)
        if (l.name == "node_hwmon_sensor_label") labels.push_back(l.labels.at("label"));
    EXPECT_EQ(labels, (std::vector<std::string>{"CPU Diode", "Left"}));
    EXPECT_EQ(lines.size(), 1u + 2 + 2 + 2);
}

// No sensors at all: the chip alone, and still a valid file.
TEST(MonitorPrometheus, EmptySampleGivesTheChipAlone) {
    const auto lines = parsed(formatPrometheus(Sample{}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].name, "node_hwmon_chip_names");
}

}  // namespace
}  // namespace orvex::monitor
