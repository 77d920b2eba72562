/*
 * Feeds argument lists to parseOptions and checks what comes back: either a set of options or,
 * when the arguments are wrong, no options and an error text. Accepted lines are checked field by
 * field, from the defaults of an empty line up to the limits of the interval. Rejected lines are
 * checked by a piece of their message, so the wording a user sees is pinned too. The tests share
 * no state, and the last one compares the usage text with a list of options kept by hand.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvex::monitor {
namespace {

// Taking a vector lets a test pass a braced list, with {} as the empty command line. The vector is
// gone once this returns, but its views point at string literals, which last for the whole run.
ParsedOptions parse(std::vector<std::string_view> args) { return parseOptions(args); }

TEST(MonitorOptions, DefaultsAreATableEveryTwoSeconds) {
    ParsedOptions parsed = parse({});
    // ASSERT rather than EXPECT: it leaves the test here, before the lines below dereference
    // options that are not there.
    ASSERT_TRUE(parsed.options);
    EXPECT_FALSE(parsed.options->once);
    EXPECT_EQ(parsed.options->intervalSeconds, 2.0);
    EXPECT_EQ(parsed.options->format->name, "table");
    EXPECT_TRUE(parsed.options->bundlePath.empty());
    EXPECT_TRUE(parsed.options->catalogPath.empty());
}

TEST(MonitorOptions, ValuesFollowAsNextArgumentOrAfterEquals) {
    ParsedOptions parsed =
        parse({"--once", "--interval=0.25", "--prometheus", "/tmp/smc.prom", "--bundle", "b", "--catalog=c.toml"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_TRUE(parsed.options->once);
    // Exact comparison works because 0.25 has an exact binary form.
    EXPECT_EQ(parsed.options->intervalSeconds, 0.25);
    EXPECT_EQ(parsed.options->format->name, "prometheus");
    EXPECT_EQ(parsed.options->outputFile, "/tmp/smc.prom");
    EXPECT_EQ(parsed.options->bundlePath, "b");
    EXPECT_EQ(parsed.options->catalogPath, "c.toml");

    EXPECT_EQ(parse({"--json"}).options->format->name, "json");
    // --catalog is accepted beside --sensors-conf, while --bundle, --once, --interval and --json
    // are refused with it in WrongCommandLinesSayWhy.
    ParsedOptions conf = parse({"--sensors-conf", "--catalog", "c.toml"});
    ASSERT_TRUE(conf.options) << conf.error;
    EXPECT_TRUE(conf.options->sensorsConf);
    EXPECT_EQ(conf.options->catalogPath, "c.toml");
    EXPECT_FALSE(parse({}).options->sensorsConf);
    EXPECT_TRUE(parse({"-h"}).options->help);
}

TEST(MonitorOptions, HelpAndVersionAreFlagsOfTheirOwn) {
    struct Case {
        std::vector<std::string_view> args;
        bool help, version;
    };
    const Case cases[] = {
        {{}, false, false},
        {{"--help"}, true, false},
        {{"-h"}, true, false},
        {{"--version"}, false, true},
        {{"--once", "--version"}, false, true},
    };
    for (const Case &c : cases) {
        ParsedOptions parsed = parse(c.args);
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->help, c.help) << c.args.size();
        EXPECT_EQ(parsed.options->version, c.version) << c.args.size();
    }
    // A flag given a value is an error, not a flag that is set: "--version=1" yields no options at
    // all.
    ParsedOptions valued = parse({"--version=1"});
    EXPECT_FALSE(valued.options);
    EXPECT_NE(valued.error.find("--version takes no value"), std::string::npos) << valued.error;
}

// Both ends of the interval's range are taken.
TEST(MonitorOptions, IntervalTakesItsBounds) {
    const std::pair<std::string_view, double> bounds[] = {{"0.1", 0.1}, {"86400", 86400.0}};
    for (const auto &[value, seconds] : bounds) {
        ParsedOptions parsed = parse({"--interval", value});
        ASSERT_TRUE(parsed.options) << parsed.error;
        EXPECT_EQ(parsed.options->intervalSeconds, seconds);
    }
}

TEST(MonitorOptions, WrongCommandLinesSayWhy) {
    struct Case {
        std::vector<std::string_view> args;
        const char *error;
    };
    // "-1" is taken as the interval's value, not as another option, so the complaint is about the
    // number. "--prometheus" with nothing after it and "--prometheus=" with an empty value get
    // different messages. Conflicting options give the same text in either order. 0.0999 and 86401
    // lie just outside the accepted range, and "nan" needs its own case because it compares false
    // with both bounds.
    const Case cases[] = {
        {{"--interval"}, "--interval wants a value"},
        {{"--interval", "0"}, "--interval wants a number of seconds"},
        {{"--interval", "-1"}, "--interval wants a number"},
        {{"--interval", "2s"}, "not \"2s\""},
        {{"--interval", "nan"}, "--interval wants"},
        {{"--interval", "86401"}, "from 0.1 to 86400, not \"86401\""},
        {{"--interval", "1e-9"}, "from 0.1 to 86400, not \"1e-9\""},
        {{"--interval", "0.0999"}, "from 0.1 to 86400"},
        {{"--interval", "inf"}, "from 0.1 to 86400"},
        {{"--interval", "-0"}, "from 0.1 to 86400"},
        {{"--prometheus"}, "--prometheus wants a value"},
        {{"--prometheus="}, "--prometheus wants a path"},
        {{"--once=yes"}, "--once takes no value"},
        {{"--json", "--prometheus", "f"}, "--json and --prometheus exclude each other"},
        {{"--prometheus", "f", "--json"}, "--json and --prometheus exclude each other"},
        {{"--sensors-conf", "--json"}, "--sensors-conf and --json exclude each other"},
        {{"--once", "--sensors-conf"}, "--sensors-conf and --once exclude each other"},
        {{"--sensors-conf", "--bundle", "b"}, "--sensors-conf and --bundle exclude each other"},
        {{"--interval", "5", "--sensors-conf"}, "--sensors-conf and --interval exclude each other"},
        {{"--sensors-conf=yes"}, "--sensors-conf takes no value"},
        {{"--verbose"}, "unknown argument \"--verbose\""},
        {{"extra"}, "unknown argument \"extra\""},
    };
    for (const Case &c : cases) {
        ParsedOptions parsed = parse(c.args);
        EXPECT_FALSE(parsed.options) << c.error;
        // A substring match, so a case may pin only the part of the message that matters to it,
        // such as the quoted argument.
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

TEST(MonitorOptions, UsageListsEveryOption) {
    std::string usage = usageText();
    // The placeholder after an option is part of the match, so renaming SECONDS or FILE in the
    // usage text fails here. A new option is covered only once it is added to this list.
    for (const char *option : {"--once", "--interval SECONDS", "--json", "--prometheus FILE", "--bundle PATH",
                               "--catalog PATH", "--sensors-conf", "--help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace orvex::monitor
