// The configuration file: what it sets, what it refuses, and that every
// refusal names the file, the line and the key.
#include "config.h"

#include <gtest/gtest.h>

#include "scratch_folder.h"
#include "stand_in_fixture.h"

using namespace orvex::fand;

namespace {

// The tests expect this path back as plan.source and at the head of each refusal; the text to
// parse is passed beside it.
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
        "curve = [[45, 10], [70.5, 60], [80, 60], [90, 100]]\n"
        "hysteresis = 2.5\n"
        "rise_rate = 250.5\n"
        "fall_rate = 0\n"
        "\n"
        "[[fan]]\n"
        "index = 0\n"
        "sensors = [\"TG0P\"]\n",
        kPath);
    // The assertion ends the test here if the text was refused, so the empty plan is not
    // dereferenced below; the parser's own error is printed instead.
    ASSERT_TRUE(parsed.plan) << parsed.error;
    const Plan &plan = *parsed.plan;
    // Exact comparison works because 0.5, like 2.5, 70.5 and 250.5 below, has an exact binary
    // form. 0.5 is also the shortest interval accepted: the refusals below start at 0.2.
    EXPECT_EQ(plan.interval, 0.5);
    EXPECT_EQ(plan.method, Method::target);
    EXPECT_EQ(plan.source, kPath);
    // Asserted rather than expected, since indexing a shorter vector below would be undefined
    // behaviour.
    ASSERT_EQ(plan.fans.size(), 2u);
    // Fans keep the order of the file and are not sorted by number: the table for fan 1 is written
    // first, so it is fans[0].
    EXPECT_EQ(plan.fans[0].index, 1);
    EXPECT_EQ(plan.fans[0].sensors, (std::vector<std::string>{"TC0P", "TC0D"}));
    // The points at 70.5 and 80 degrees share 60 percent: a level stretch is accepted, and only a
    // falling one is refused.
    EXPECT_EQ(plan.fans[0].curve, (std::vector<CurvePoint>{{45, 10}, {70.5, 60}, {80, 60}, {90, 100}}));
    EXPECT_EQ(plan.fans[0].hysteresis, 2.5);
    EXPECT_EQ(plan.fans[0].riseRate, 250.5);
    // A rate of 0 means no limit, so a written 0 has to stay apart from a rate left out, which
    // becomes kDefaultFallRate as in the second fan.
    EXPECT_EQ(plan.fans[0].fallRate, 0);
    EXPECT_EQ(plan.fans[0].line, 4);
    EXPECT_EQ(plan.fans[0].sensorsLine, 6);
    // Left out: the defaults.
    EXPECT_EQ(plan.fans[1].curve, kDefaultCurve);
    EXPECT_EQ(plan.fans[1].hysteresis, kDefaultHysteresis);
    EXPECT_EQ(plan.fans[1].riseRate, kDefaultRiseRate);
    EXPECT_EQ(plan.fans[1].fallRate, kDefaultFallRate);
}

TEST(Config, EveryFanTakesACurveAHysteresisAndRates) {
    ParsedConfig parsed = parseConfig(
        "method = \"target\"\n[every_fan]\ncurve = [[40, 10], [70, 100]]\nhysteresis = 5\nrise_rate = 20000\n"
        "fall_rate = 45\n",
        kPath);
    ASSERT_TRUE(parsed.plan) << parsed.error;
    ASSERT_TRUE(parsed.plan->everyFan);
    EXPECT_EQ(parsed.plan->everyFan->curve, (std::vector<CurvePoint>{{40, 10}, {70, 100}}));
    EXPECT_EQ(parsed.plan->everyFan->hysteresis, 5);
    // 20000 is the highest rate accepted, the bound itself included; 20000.5 is refused below.
    EXPECT_EQ(parsed.plan->everyFan->riseRate, 20000);
    EXPECT_EQ(parsed.plan->everyFan->fallRate, 45);
    EXPECT_EQ(parsed.plan->everyFan->line, 2);
    // [every_fan] fills its own optional and adds no entry to fans. A plan has one form or the
    // other, as a file with both is refused.
    EXPECT_TRUE(parsed.plan->fans.empty());
    // Left out: the defaults.
    ParsedConfig bare = parseConfig("[every_fan]\n", kPath);
    ASSERT_TRUE(bare.plan) << bare.error;
    // The header alone is enough: a table without keys still sets everyFan, whereas a file without
    // the table leaves it empty.
    ASSERT_TRUE(bare.plan->everyFan);
    EXPECT_EQ(bare.plan->everyFan->curve, kDefaultCurve);
    EXPECT_EQ(bare.plan->everyFan->hysteresis, kDefaultHysteresis);
    EXPECT_EQ(bare.plan->everyFan->riseRate, kDefaultRiseRate);
    EXPECT_EQ(bare.plan->everyFan->fallRate, kDefaultFallRate);
}

// The configuration the package installs as /etc/orvex-smc/fand.toml is the
// built-in default written out: enabling the service with it changes nothing.
TEST(Config, TheShippedFileIsTheBuiltInDefault) {
    // This goes through readConfig, so the file itself is opened and parsed. Changing a default in
    // the code but not in the file, or the reverse, fails here.
    ParsedConfig shipped = readConfig(SHIPPED_FAND_CONFIG);
    ASSERT_TRUE(shipped.plan) << shipped.error;
    const Plan builtIn = builtInDefault();
    // The settings are compared one by one, so a setting added to the plan needs its own line
    // here, or the two could drift apart unnoticed.
    EXPECT_EQ(shipped.plan->interval, builtIn.interval);
    EXPECT_EQ(shipped.plan->method, builtIn.method);
    EXPECT_TRUE(shipped.plan->fans.empty());
    ASSERT_TRUE(builtIn.everyFan);
    ASSERT_TRUE(shipped.plan->everyFan) << "the shipped file controls no fan";
    EXPECT_EQ(shipped.plan->everyFan->curve, builtIn.everyFan->curve);
    EXPECT_EQ(shipped.plan->everyFan->hysteresis, builtIn.everyFan->hysteresis);
    EXPECT_EQ(shipped.plan->everyFan->riseRate, builtIn.everyFan->riseRate);
    EXPECT_EQ(shipped.plan->everyFan->fallRate, builtIn.everyFan->fallRate);
}

TEST(Config, AnEmptyFileControlsNoFan) {
    ParsedConfig parsed = parseConfig("# nothing\n", kPath);
    // A file that sets nothing is still a valid plan, not an error; it just names no fan in either
    // form.
    ASSERT_TRUE(parsed.plan) << parsed.error;
    EXPECT_EQ(parsed.plan->interval, kDefaultInterval);
    EXPECT_EQ(parsed.plan->method, Method::minimum);
    EXPECT_TRUE(parsed.plan->fans.empty());
    EXPECT_FALSE(parsed.plan->everyFan);
}

TEST(Config, RefusalsNameFileLineAndKey) {
    const std::string fan = "[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\n";  // lines 1 to 3
    // Each expected error starts right after the path: line, key with its table's name in front,
    // then the reason. A missing key has no line of its own, so the line of the table's header is
    // given.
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
        {fan + "curve = [[50, 60], [80, 40]]\n",
         ":4: fan.curve: wants percentages that do not fall as the temperature rises"},
        {fan + "curve = [[40, 0], [50, 60], [60, 60], [80, 59.5]]\n",
         ":4: fan.curve: wants percentages that do not fall as the temperature rises"},
        {"[every_fan]\ncurve = [[50, 100], [80, 0]]\n",
         ":2: every_fan.curve: wants percentages that do not fall as the temperature rises"},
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
        {"r = n\n", ":1: not TOML: Error while parsing floating-point: expected 'nan', saw 'n\\x0a'"},  // one line
        {"\"a\\nb\\u007f\" = 1\n", ":1: a\\x0ab\\x7f: is not a setting of smc-fand"},                   // one line
        {"[every_fan]\nspeed = 3\n", ":2: every_fan.speed: is not a setting of smc-fand"},
        {"[every_fan]\nsensors = [\"TC0P\"]\n", ":2: every_fan.sensors: is not a setting of smc-fand"},
        {"[every_fan]\ncurve = [[60, 0], [50, 100]]\n", ":2: every_fan.curve: wants points rising in temperature"},
        {"[every_fan]\nhysteresis = 51\n", ":2: every_fan.hysteresis: wants degrees from 0 to 50"},
        {fan + "rise_rate = -1\n", ":4: fan.rise_rate: wants rpm per second from 0 (no limit) to 20000"},
        {fan + "fall_rate = 20000.5\n", ":4: fan.fall_rate: wants rpm per second from 0 (no limit) to 20000"},
        {fan + "fall_rate = \"slow\"\n", ":4: fan.fall_rate: wants a number"},
        {fan + "rise_rate = inf\n", ":4: fan.rise_rate: wants a number"},
        {"[every_fan]\nrise_rate = 1e9\n", ":2: every_fan.rise_rate: wants rpm per second from 0 (no limit) to 20000"},
        {"[every_fan]\nfall_rate = -0.5\n", ":2: every_fan.fall_rate: wants rpm per second from 0 (no limit) to 20000"},
        {"every_fan = 1\n", ":1: every_fan: wants an [every_fan] table"},
        {fan + "[every_fan]\n", ":4: every_fan: and [[fan]] tables exclude each other"},
    };
    for (const auto &c : cases) {
        ParsedConfig parsed = parseConfig(c.text, kPath);
        EXPECT_FALSE(parsed.plan) << c.text;
        // Only the start of the error is compared, as long as the path and the expected text
        // together. For \":1: not TOML: \" that is 24 + 14 = 38 characters, so the TOML parser's
        // own wording after it may vary. An error that is too short simply compares unequal.
        EXPECT_EQ(parsed.error.substr(0, kPath.size() + c.error.size()), kPath + c.error) << c.text;
    }
}

// A suite of its own, because GoogleTest wants all tests of one suite to share a fixture class and
// the Config tests use none.
class ConfigFile : public orvex::test::ScratchFolder {};

TEST_F(ConfigFile, AFileThatCannotBeReadIsNamed) {
    const std::string missing = (dir_ / "none.toml").string();
    ParsedConfig parsed = readConfig(missing);
    EXPECT_FALSE(parsed.plan);
    // No line or key here, since no text was reached: the path is followed by the system's message
    // for a file that does not exist.
    EXPECT_EQ(parsed.error, missing + ": cannot be read: No such file or directory");
    // A folder exists and on Linux can even be opened for reading, so it needs a refusal of its
    // own.
    ParsedConfig folder = readConfig(dir_.string());
    EXPECT_FALSE(folder.plan);
    EXPECT_NE(folder.error.find("not a regular file"), std::string::npos) << folder.error;

    // A readable file in the same folder shows that the refusals above come from the paths given.
    // The whole number 5 is accepted for an interval that may also be a fraction.
    orvex::test::writeFile(dir_ / "fand.toml", "interval = 5\n");
    ParsedConfig read = readConfig((dir_ / "fand.toml").string());
    ASSERT_TRUE(read.plan) << read.error;
    EXPECT_EQ(read.plan->interval, 5);
}
