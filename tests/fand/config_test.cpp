// The configuration file: what it sets, what it refuses, and that every
// refusal names the file, the line and the key.
#include "config.h"

#include <gtest/gtest.h>

#include "scratch_folder.h"
#include "stand_in_fixture.h"

using namespace orvex::fand;

namespace {

const std::string kPath = "/etc/orvex-smc/fand.toml";

}  // namespace

TEST(Config, ReadsEverySetting) {
    ParsedConfig parsed = parseConfig(
        "interval = 0.5\n"
        "method = \"target\"\n"
        "\n"
        "[[fan]]\n"
        "index = 1\n"
        "sensors = [\"TC0P\", \"TC0D\"]\n"
        "curve = [[45, 10], [70.5, 60], [90, 100]]\n"
        "hysteresis = 2.5\n"
        "\n"
        "[[fan]]\n"
        "index = 0\n"
        "sensors = [\"TG0P\"]\n",
        kPath);
    ASSERT_TRUE(parsed.plan) << parsed.error;
    const Plan &plan = *parsed.plan;
    EXPECT_EQ(plan.interval, 0.5);
    EXPECT_EQ(plan.method, Method::target);
    EXPECT_EQ(plan.source, kPath);
    ASSERT_EQ(plan.fans.size(), 2u);
    EXPECT_EQ(plan.fans[0].index, 1);
    EXPECT_EQ(plan.fans[0].sensors, (std::vector<std::string>{"TC0P", "TC0D"}));
    EXPECT_EQ(plan.fans[0].curve, (std::vector<CurvePoint>{{45, 10}, {70.5, 60}, {90, 100}}));
    EXPECT_EQ(plan.fans[0].hysteresis, 2.5);
    EXPECT_EQ(plan.fans[0].line, 4);
    EXPECT_EQ(plan.fans[0].sensorsLine, 6);
    // Left out: the defaults.
    EXPECT_EQ(plan.fans[1].curve, kDefaultCurve);
    EXPECT_EQ(plan.fans[1].hysteresis, kDefaultHysteresis);
}

TEST(Config, AnEmptyFileControlsNoFan) {
    ParsedConfig parsed = parseConfig("# nothing\n", kPath);
    ASSERT_TRUE(parsed.plan) << parsed.error;
    EXPECT_EQ(parsed.plan->interval, kDefaultInterval);
    EXPECT_EQ(parsed.plan->method, Method::minimum);
    EXPECT_TRUE(parsed.plan->fans.empty());
}

TEST(Config, RefusalsNameFileLineAndKey) {
    const std::string fan = "[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\n";  // lines 1 to 3
    const struct {
        std::string text, error;
    } cases[] = {
        {"interval = 0.2\n", ":1: interval: wants seconds from 0.5 to 60"},
        {"interval = 61\n", ":1: interval: wants seconds from 0.5 to 60"},
        {"interval = \"2\"\n", ":1: interval: wants a number"},
        {"\nmethod = \"fast\"\n", ":2: method: wants \"minimum\" or \"target\""},
        {"intervall = 2\n", ":1: intervall: is not a setting of smc-fand"},
        {fan + "curve = [[50, 0], [50, 100]]\n", ":4: fan.curve: wants points rising in temperature"},
        {fan + "curve = [[60, 0], [50, 100]]\n", ":4: fan.curve: wants points rising in temperature"},
        {fan + "curve = [[50, -1], [80, 100]]\n", ":4: fan.curve: wants percentages from 0 to 100"},
        {fan + "curve = [[50, 0], [80, 101]]\n", ":4: fan.curve: wants percentages from 0 to 100"},
        {fan + "curve = [[50, 0, 1]]\n", ":4: fan.curve: wants each point as [degrees, percent]"},
        {fan + "curve = []\n", ":4: fan.curve: wants a list of [degrees, percent] points"},
        {fan + "curve = [[\"hot\", 100]]\n", ":4: fan.curve: wants a number"},
        {fan + "hysteresis = -1\n", ":4: fan.hysteresis: wants degrees from 0 to 50"},
        {fan + "speed = 3\n", ":4: fan.speed: is not a setting of smc-fand"},
        {"[[fan]]\nindex = 10\nsensors = [\"TC0P\"]\n", ":2: fan.index: wants a fan number from 0 to 9"},
        {"[[fan]]\nindex = 1.5\nsensors = [\"TC0P\"]\n", ":2: fan.index: wants a fan number from 0 to 9"},
        {"[[fan]]\nsensors = [\"TC0P\"]\n", ":1: fan.index: is missing: which fan is this?"},
        {"[[fan]]\nindex = 0\n", ":1: fan.sensors: is missing"},
        {"[[fan]]\nindex = 0\nsensors = []\n", ":3: fan.sensors: wants a list of SMC keys"},
        {"[[fan]]\nindex = 0\nsensors = [\"TC0\"]\n",
         ":3: fan.sensors: wants SMC keys of four printable characters, such as \"TC0P\""},
        {fan + fan, ":5: fan.index: fan 0 is configured twice"},
        {"fan = 3\n", ":1: fan: wants [[fan]] tables"},
        {"interval = \n", ":1: not TOML: "},
    };
    for (const auto &c : cases) {
        ParsedConfig parsed = parseConfig(c.text, kPath);
        EXPECT_FALSE(parsed.plan) << c.text;
        EXPECT_EQ(parsed.error.substr(0, kPath.size() + c.error.size()), kPath + c.error) << c.text;
    }
}

class ConfigFile : public orvex::test::ScratchFolder {};

TEST_F(ConfigFile, AFileThatCannotBeReadIsNamed) {
    const std::string missing = (dir_ / "none.toml").string();
    ParsedConfig parsed = readConfig(missing);
    EXPECT_FALSE(parsed.plan);
    EXPECT_EQ(parsed.error, missing + ": cannot be read: No such file or directory");
    ParsedConfig folder = readConfig(dir_.string());
    EXPECT_FALSE(folder.plan);
    EXPECT_NE(folder.error.find("not a regular file"), std::string::npos) << folder.error;

    orvex::test::writeFile(dir_ / "fand.toml", "interval = 5\n");
    ParsedConfig read = readConfig((dir_ / "fand.toml").string());
    ASSERT_TRUE(read.plan) << read.error;
    EXPECT_EQ(read.plan->interval, 5);
}
