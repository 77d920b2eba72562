#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

TEST(MonitorPrometheus, HwmonStyleSeriesWithLabels) {
    PrometheusFormatter formatter;
    std::string text = formatter.format(smallSample());
    std::string error;
    auto lines = test::parsePrometheusText(text, error);
    ASSERT_TRUE(error.empty()) << error << "\n" << text;
    EXPECT_EQ(test::valueOf(lines, "node_hwmon_temp_celsius", {{"chip", "smc"}, {"sensor", "temp1"}}), 53);
    EXPECT_EQ(test::valueOf(lines, "node_hwmon_temp_celsius", {{"chip", "smc"}, {"sensor", "temp3"}}), -1);
    EXPECT_EQ(test::valueOf(lines, "node_hwmon_fan_rpm", {{"chip", "smc"}, {"sensor", "fan1"}}), 2160);
    EXPECT_EQ(test::valueOf(lines, "node_hwmon_sensor_label",
                            {{"chip", "smc"}, {"label", "Pal\u00e9 \"Rest\""}, {"sensor", "temp3"}}),
              1);
    EXPECT_EQ(
        test::valueOf(lines, "node_hwmon_sensor_label", {{"chip", "smc"}, {"label", "Fan 1"}, {"sensor", "fan2"}}), 1);
    EXPECT_NE(text.find("# TYPE node_hwmon_temp_celsius gauge\n"), std::string::npos);
    // Escaped in the text itself, as the format wants.
    EXPECT_NE(text.find("label=\"Pal\u00e9 \\\"Rest\\\"\""), std::string::npos);
}

TEST(MonitorPrometheus, SensorsKeepTheirNumberAndNeverRepeatASeries) {
    PrometheusFormatter formatter;
    Sample first;
    first.groups[0] = {{"A", 1}, {"B", 2}, {"C", 3}};
    formatter.format(first);

    Sample later;  // B dropped out; D is new; two sensors are called C
    later.groups[0] = {{"A", 10}, {"C", 30}};
    later.groups[3] = {{"C", 31}, {"D", 40}};
    std::string error;
    auto lines = test::parsePrometheusText(formatter.format(later), error);
    ASSERT_TRUE(error.empty()) << error;
    auto temp = [&](const char *sensor) {
        return test::valueOf(lines, "node_hwmon_temp_celsius", {{"chip", "smc"}, {"sensor", sensor}});
    };
    EXPECT_EQ(temp("temp1"), 10);
    EXPECT_FALSE(temp("temp2"));
    EXPECT_EQ(temp("temp3"), 30);
    EXPECT_EQ(temp("temp4"), 31);
    EXPECT_EQ(temp("temp5"), 40);
}

}  // namespace
}  // namespace orvex::monitor
