// The nesting bound on the configuration: files deep enough to overflow
// toml++'s stack are refused with their line before it parses them, levels
// are counted as the file nests, and nothing in strings or comments counts.
#include "toml_depth.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config.h"
#include "text_file.h"

using namespace orvex::fand;
using orvex::common::lineNestedDeeper;

namespace {

const std::string kPath = "/etc/orvex-smc/fand.toml";

std::string repeated(const std::string &piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// "a.a.a" with `segments` segments.
std::string dotted(const std::string &name, int segments) { return name + repeated("." + name, segments - 1); }

}  // namespace

TEST(TomlDepth, FiftyThousandLevelsAreRefusedWithTheirLine) {
    constexpr int kDeep = 50000;
    const std::string shapes[] = {
        "[" + dotted("a", kDeep) + "]\n",
        dotted("a", kDeep) + " = 1\n",
        "[[" + dotted("fan", kDeep) + "]]\n",
        "a = " + repeated("[", kDeep) + repeated("]", kDeep) + "\n",
        "a = " + repeated("{a = ", kDeep) + "1" + repeated("}", kDeep) + "\n",
        "a = [" + repeated("{a = [", kDeep) + repeated("]}", kDeep) + "]\n",
    };
    for (const std::string &shape : shapes) {
        ParsedConfig parsed = parseConfig("interval = 2\n" + shape, kPath);
        EXPECT_FALSE(parsed.plan) << shape.substr(0, 40);
        EXPECT_EQ(parsed.error, kPath + ":2: nested deeper than 16 levels of tables, keys and lists")
            << shape.substr(0, 40);
    }
}

TEST(TomlDepth, LevelsAreHeaderAndKeySegmentsAndInlineNesting) {
    const struct {
        std::string text;
        int limit;
        std::optional<int> line;
    } cases[] = {
        {dotted("a", 16) + " = 1\n", 16, std::nullopt},
        {dotted("a", 17) + " = 1\n", 16, 1},
        {"[" + dotted("a", 16) + "]\n", 16, std::nullopt},
        {"[" + dotted("a", 17) + "]\n", 16, 1},
        {"[[" + dotted("a", 17) + "]]\n", 16, 1},
        {"  [ a . b ]\n", 1, 1},     // blanks around the header and its dots
        {"[a.b]\nc.d = 1\n", 3, 2},  // a key's segments below its table's
        {"[a.b]\nc.d = 1\n", 4, std::nullopt},
        {"[a.b.c]\n[d]\ne = 1\n", 2, 1},  // each header names the whole path
        {"[a.b.c]\n[d]\ne = 1\n", 3, std::nullopt},
        {"a = [[1]]\n", 2, 1},  // a, its list, the inner list's items
        {"a = [[1]]\n", 3, std::nullopt},
        {"a = [\n  [\n    [1]]]\n", 3, 3},  // lists may span lines
        {"a = {b = {c.d = 1}}\n", 3, 1},    // dotted keys in inline tables
        {"a = {b = {c.d = 1}}\n", 4, std::nullopt},
        {"a = [{b = 1}, [2], 3]\nc = 1\n", 3, std::nullopt},  // back to the list's level after each
        {"a = {b = [1, 2], c = {}}\nd.e = 1\n", 3, std::nullopt},
        {"a = {b = [1, 2], c = {}}\nd.e.f.g = 1\n", 3, 2},  // the inline table closed: a key again
    };
    for (const auto &c : cases) EXPECT_EQ(lineNestedDeeper(c.text, c.limit), c.line) << c.text << " at " << c.limit;
}

TEST(TomlDepth, StringsAndCommentsDoNotCount) {
    // Each passes at two levels; a scan that took the quoted or commented
    // part for TOML would count three or more.
    const std::string cases[] = {
        "a = \"[[[[{{{{ a.b.c.d\"\n",
        "a = \"\\\"[[[[\"\n",                       // an escaped quote does not end it
        "a = \"\\\\\" # [[[[\n",                    // an escaped backslash does not escape the quote
        "a = ['C:\\', '[[[[']\n",                   // no escapes in a literal string
        "a = \"\"\"\nx.y.z = [[1]]\n\"\"\"\n",      // multi-line basic
        "a = \"\"\"\\\"\"\"x.y.z = [[1]]\"\"\"\n",  // an escaped quote before three
        "a = '''\nx.y.z = [[1]] \"\n'''\n",         // multi-line literal
        "# a.b.c.d = [[[[1]]]]\n",
        "a = [ # [[[[\n  1 ]\n",
        "\"a.b.c.d\" = 1\n'a.b.c' = 2\n[\"a.b.c.d\"]\n",  // quoted key segments
        "a = \"" + repeated(".[{", 50000) + "\"\n",
    };
    for (const std::string &text : cases) EXPECT_EQ(lineNestedDeeper(text, 2), std::nullopt) << text;
}

TEST(TomlDepth, LinesAreCountedThroughStrings) {
    const struct {
        std::string text;
        int line;
    } cases[] = {
        {"a = \"\"\"\n\n\n\"\"\"\nb.c.d = 1\n", 5},
        {"a = \"\"\"x\\\ny\"\"\"\nb.c.d = 1\n", 3},  // a line-ending backslash
        {"a = '''\n'''\nb = [[1]]\n", 3},
        {"a = \"unterminated\nb.c.d = 1\n", 2},
    };
    for (const auto &c : cases) EXPECT_EQ(lineNestedDeeper(c.text, 2), c.line) << c.text;
}

// The shipped file and a full configuration are four levels deep.
TEST(TomlDepth, TheDaemonsOwnFilesAreFourLevelsDeep) {
    const std::string full =
        "interval = 2\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[45, 10], [90, 100]]\nhysteresis = 2\n";
    for (const std::string &text : {orvex::test::readFile(SHIPPED_FAND_CONFIG), full}) {
        EXPECT_EQ(lineNestedDeeper(text, 4), std::nullopt);
        EXPECT_NE(lineNestedDeeper(text, 3), std::nullopt);
    }
}
