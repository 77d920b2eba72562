// The daemon's command line.
#include "options.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orvex::fand;

namespace {

// Naming the vector type lets the tests pass a bare brace list. The views are of string literals,
// which live as long as the program.
ParsedOptions parse(std::vector<std::string_view> args) { return parseOptions(args); }

}  // namespace

TEST(FandOptions, DefaultsAndValues) {
    ParsedOptions none = parse({});
    // ASSERT, because the lines below look inside the optional, which is empty when the command
    // line was refused.
    ASSERT_TRUE(none.options);
    EXPECT_EQ(none.options->configPath, "");
    EXPECT_EQ(none.options->statePath, kDefaultStatePath);
    // Left empty rather than filled with a default, so that a given interval can be told from
    // none.
    EXPECT_FALSE(none.options->intervalSeconds);

    // Mixes the two ways to give a value, as the next word and after "=". The interval of 0.5 is
    // the lowest allowed.
    ParsedOptions all = parse({"--config", "/tmp/f.toml", "--interval=0.5", "--state", "/tmp/s", "--dry-run"});
    ASSERT_TRUE(all.options) << all.error;
    EXPECT_EQ(all.options->configPath, "/tmp/f.toml");
    // Compares the optional itself: an empty one is unequal to 0.5, so this also checks that the
    // value was taken.
    EXPECT_EQ(all.options->intervalSeconds, 0.5);
    EXPECT_EQ(all.options->statePath, "/tmp/s");
    EXPECT_TRUE(all.options->dryRun);

    ParsedOptions restore = parse({"--restore", "--state=/tmp/s"});
    ASSERT_TRUE(restore.options) << restore.error;
    EXPECT_TRUE(restore.options->restore);

    ParsedOptions shown = parse({"--verbose", "--textfile", "/tmp/fand.prom"});
    ASSERT_TRUE(shown.options) << shown.error;
    EXPECT_TRUE(shown.options->verbose);
    EXPECT_EQ(shown.options->textfilePath, "/tmp/fand.prom");
    EXPECT_FALSE(none.options->verbose);
    EXPECT_EQ(none.options->textfilePath, "");

    // The one pairing in which --json is accepted; --state may go with it.
    ParsedOptions status = parse({"--status", "--json", "--state", "/tmp/s"});
    ASSERT_TRUE(status.options) << status.error;
    EXPECT_TRUE(status.options->status);
    EXPECT_TRUE(status.options->json);
    EXPECT_EQ(status.options->statePath, "/tmp/s");
}

// Some rows break more than one rule and so fix which is named: --help with --restore gets the
// rule for --help, and --restore with --status gets the one for --restore. An option at the end of
// the line with nothing after it "wants a value", while an empty text after "=" "wants a path".
// "2s" is refused although it starts with a number in range, so the whole text has to be a number.
TEST(FandOptions, WrongCommandLinesAreRefused) {
    const struct {
        std::vector<std::string_view> args;
        std::string error;
    } cases[] = {
        {{"--interval", "0.4"}, "--interval wants a number of seconds from 0.5 to 60, not \"0.4\""},
        {{"--interval", "61"}, "--interval wants a number of seconds from 0.5 to 60, not \"61\""},
        {{"--interval", "2s"}, "--interval wants a number of seconds from 0.5 to 60, not \"2s\""},
        {{"--config"}, "--config wants a value"},
        {{"--config="}, "--config wants a path"},
        {{"--dry-run=yes"}, "--dry-run takes no value"},
        {{"--restore", "--config", "/x"}, "--restore takes only --state"},
        {{"--restore", "--dry-run"}, "--restore takes only --state"},
        {{"--help", "--restore"}, "--help and --version stand alone"},
        {{"--restore", "--status"}, "--restore takes only --state"},
        {{"--status", "--verbose"}, "--status takes only --state and --json"},
        {{"--status", "--textfile", "/x"}, "--status takes only --state and --json"},
        {{"--json"}, "--json goes with --status"},
        {{"--dry-run", "--json"}, "--json goes with --status"},
        {{"--textfile="}, "--textfile wants a path"},
        {{"-x"}, "unknown argument \"-x\""},
    };
    for (const auto &c : cases) {
        ParsedOptions parsed = parse(c.args);
        // A refused line gives no options at all, not the ones read before the mistake. The
        // message is compared whole, so a change of wording has to be made here too.
        EXPECT_FALSE(parsed.options) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}
