/*
 * Checks how a TOML sensor catalog becomes a list of entries, how its faults are worded, and which
 * keys are left out when their uppercase form is present. Most tests write a text to one scratch
 * file, read it back with readCatalog and compare entries and error. A good catalog has an empty
 * error; a faulty one has an error and no entries at all. Files that could block the reader or
 * never end are read in a child process with a time limit.
 */
#include "catalog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "as_user.h"
#include "scratch_folder.h"
#include "special_files.h"
#include "stand_in_fixture.h"

namespace orvex::common {
namespace {

namespace fs = std::filesystem;

class CatalogTest : public test::ScratchFolder {
protected:
    std::string path() const { return (dir_ / "sensors.toml").string(); }
    // Each call overwrites the same file, so a test can read many texts in turn and expect path()
    // in every error.
    Catalog read(const std::string &text) {
        test::writeFile(path(), text);
        return readCatalog(path());
    }
};

// Display names are each a sensor's own, but for a key ending in a
// lowercase letter: it has its uppercase kin's name and priority. Every key
// of the published listing of a Mac of 2013 or later is there.
TEST_F(CatalogTest, ShippedCatalogIsUsable) {
    Catalog catalog = readCatalog(SHIPPED_CATALOG);
    ASSERT_EQ(catalog.error, "");
    std::set<int> priorities;
    std::set<std::string> names;
    std::map<std::string, CatalogEntry> byKey;
    size_t kin = 0;
    // Filled in a pass of its own, because a lowercase key may be listed before its uppercase kin.
    for (const CatalogEntry &e : catalog.entries) byKey[e.key] = e;
    for (const CatalogEntry &e : catalog.entries) {
        priorities.insert(e.priority);
        const std::string upper = uppercaseKin(e.key);
        if (upper.empty()) {
            names.insert(e.name);
            continue;
        }
        ++kin;
        // Stops the test here, as byKey[upper] below would otherwise insert an empty entry and
        // compare against that.
        ASSERT_TRUE(byKey.contains(upper)) << e.key << " has no uppercase kin";
        EXPECT_EQ(byKey[upper].name, e.name) << e.key;
        EXPECT_EQ(byKey[upper].priority, e.priority) << e.key;
    }
    // Equality of the sets asks two things: no priority outside 1 to 4, and each of the four used
    // at least once.
    EXPECT_EQ(priorities, (std::set<int>{1, 2, 3, 4}));
    // The set drops repeats, so its size falls short if two sensors share a name. With 10 entries
    // of which 2 are kin, it must hold 8 names.
    EXPECT_EQ(names.size(), catalog.entries.size() - kin) << "display names repeat";
    for (const char *key : {"TC0c", "TC0p", "TC1c", "TC2c", "TC3c", "TCGc", "TCSc", "TCXc", "TA0p"})
        EXPECT_TRUE(byKey.contains(key)) << key;
    EXPECT_EQ(catalog.entries.front(), (CatalogEntry{"TC0D", "CPU Diode", 1}));
}

// Only the last letter counts, and only a lowercase one with its uppercase
// form present; the order of what stays is kept.
TEST(ShadowedKin, AKeyWhoseUppercaseKinIsPresentIsLeftOut) {
    EXPECT_EQ(uppercaseKin("TC0c"), "TC0C");
    // The backquote and the brace are the ASCII neighbours of 'a' and 'z', so they catch a range
    // check that is off by one. The empty key has no last letter to look at.
    for (const char *key : {"TC0C", "Th0H", "TC0_", "TC0{", "TC0`", "TC09", ""})
        EXPECT_EQ(uppercaseKin(key), "") << key;
    using Keys = std::vector<std::string>;
    // In "both forms", TC0c goes although TC0C comes after it, and TA0p goes because TA0P came
    // before; TC1c stays, having no TC1C. So the whole list has to be known before a key is
    // dropped.
    const struct {
        const char *what;
        Keys present, shown;
    } cases[] = {
        {"both forms", {"TC0c", "TA0P", "TC0C", "TA0p", "TC1c"}, {"TA0P", "TC0C", "TC1c"}},
        {"only lowercase", {"TC0c", "TC0p", "TA0p"}, {"TC0c", "TC0p", "TA0p"}},
        {"only uppercase", {"TC0C", "TC0P", "TA0P"}, {"TC0C", "TC0P", "TA0P"}},
        {"another key's kin", {"TC0c", "TC1C", "TC0P"}, {"TC0c", "TC1C", "TC0P"}},
        {"lowercase inside", {"Th0H", "TH0H", "Ts0p", "Ts0P"}, {"Th0H", "TH0H", "Ts0P"}},
        {"none", {}, {}},
    };
    for (const auto &c : cases) EXPECT_EQ(withoutShadowedKin(c.present), c.shown) << c.what;
}

TEST_F(CatalogTest, SensorsKeepTheirOrderAndTheirTextWhole) {
    // Priorities 2, 4, 1 show that entries aren't sorted. Both TOML quote styles are used, and the
    // last key has a blank and a tilde, the two ends of printable ASCII.
    Catalog catalog = read(
        "# two sensors\n"
        "[[sensor]]\nkey = \"TG0D\"\nname = \"GPU Diode\"\npriority = 2\n\n"
        "[[sensor]]\nkey = 'Ts0P'\nname = \"Palm \\\"Rest\\\" \\u00e9\"\npriority = 4\n"
        "[[sensor]]\nkey = \"T a~\"\nname = \"x\"\npriority = 1\n");
    ASSERT_EQ(catalog.error, "");
    EXPECT_EQ(catalog.entries, (std::vector<CatalogEntry>{
                                   {"TG0D", "GPU Diode", 2}, {"Ts0P", "Palm \"Rest\" \u00e9", 4}, {"T a~", "x", 1}}));
}

// A name is taken whole, control characters and all: past a NUL too.
TEST_F(CatalogTest, NamesKeepTheirControlCharacters) {
    // The doubled backslashes leave the escapes for the TOML parser to decode.
    Catalog catalog = read("[[sensor]]\nkey = \"TC0D\"\nname = \"A\\nB\\u001b[2J\\u0000C\"\npriority = 1\n");
    ASSERT_EQ(catalog.error, "");
    // The length 9 counts the NUL and the C after it; without it the expected name would end at
    // the J.
    EXPECT_EQ(catalog.entries, (std::vector<CatalogEntry>{{"TC0D", std::string("A\nB\x1b[2J\0C", 9), 1}}));
}

// Each fault is one line naming the file, the line and, where one is at
// fault, the sensor (counted from 1).
TEST_F(CatalogTest, FaultsNameTheFileTheLineAndTheSensor) {
    const std::string good = "[[sensor]]\nkey = \"TC0D\"\nname = \"A\"\npriority = 1\n";
    struct Case {
        std::string text;
        std::string error;  // after "catalog PATH"
    };
    const Case cases[] = {
        {"[[sensor]\n", ":1: not TOML: "},
        {"", " lists no sensors"},
        {"# nothing\n", " lists no sensors"},
        {"sensor = []\n", ":1: lists no sensors"},
        {"sensor = 3\n", ":1: sensor wants [[sensor]] tables"},
        {"sensor = [1]\n", ":1: sensor wants [[sensor]] tables"},
        {"sensors = 1\n" + good, ":1: \"sensors\" is not a part of a sensor catalog"},
        {"[[sensor]]\nname = \"A\"\npriority = 1\n", ":1: sensor 1: has no key string"},
        {"[[sensor]]\nkey = 1\nname = \"A\"\npriority = 1\n", ":1: sensor 1: has no key string"},
        {"[[sensor]]\nkey = \"TC0\"\nname = \"A\"\npriority = 1\n",
         ":2: sensor 1: key \"TC0\" is not four printable ASCII characters"},
        {"[[sensor]]\nkey = \"TC\u00e9\"\nname = \"A\"\npriority = 1\n", "is not four printable ASCII characters"},
        {"[[sensor]]\nkey = \"TC\\t0\"\nname = \"A\"\npriority = 1\n", "is not four printable ASCII characters"},
        {"[[sensor]]\nkey = \"TC\\u0000D\"\nname = \"A\"\npriority = 1\n", "is not four printable ASCII characters"},
        {"[[sensor]]\nkey = \"TC0D\"\npriority = 1\n", ":1: sensor 1: key TC0D has no name"},
        {"[[sensor]]\nkey = \"TC0D\"\nname = \"\"\npriority = 1\n", ":3: sensor 1: key TC0D has no name"},
        {"[[sensor]]\nkey = \"TC0D\"\nname = \"A\"\n", ":1: sensor 1: key TC0D has no priority from 1 to 4"},
        {good + "[[sensor]]\nkey = \"TC0P\"\nname = \"B\"\npriority = 0\n",
         ":8: sensor 2: key TC0P has no priority from 1 to 4"},
        {"[[sensor]]\nkey = \"TC0D\"\nname = \"A\"\npriority = 5\n", "has no priority from 1 to 4"},
        {"[[sensor]]\nkey = \"TC0D\"\nname = \"A\"\npriority = \"1\"\n", "has no priority from 1 to 4"},
        {"[[sensor]]\nkey = \"TC0D\"\nname = \"A\"\npriority = 1.0\n", "has no priority from 1 to 4"},
        {good + "prio = 2\n", ":5: sensor 1: \"prio\" is not a setting of a sensor"},
        {good + good, ":5: sensor 2: key TC0D is listed twice"},
    };
    for (const Case &c : cases) {
        Catalog catalog = read(c.text);
        // One fault refuses the whole catalog, even when the sensors before it are good.
        EXPECT_TRUE(catalog.entries.empty()) << c.text;
        EXPECT_EQ(catalog.error.rfind("catalog " + path(), 0), 0u) << catalog.error;
        // Searched for, not compared whole, because the parser's own words follow "not TOML: ".
        EXPECT_NE(catalog.error.find(c.error), std::string::npos) << c.text << " -> " << catalog.error;
        EXPECT_EQ(catalog.error.find('\n'), std::string::npos) << catalog.error;
    }
}

// Deeper than 16 levels (toml++ would overflow its stack on 50,000) is
// refused with its line before toml++ parses the file.
TEST_F(CatalogTest, NestingDeeperThanSixteenLevelsIsRefusedWithItsLine) {
    // 50,000 names joined by dots, each one a level of nesting.
    std::string deep = "a";
    for (int i = 1; i < 50000; ++i) deep += ".a";
    const std::string good = "[[sensor]]\nkey = \"TC0D\"\nname = \"A\"\npriority = 1\n";
    for (const std::string &shape : {"[" + deep + "]\n", deep + " = 1\n", "[[sensor." + deep + "]]\n"}) {
        Catalog catalog = read(good + shape);
        EXPECT_EQ(catalog.error, "catalog " + path() + ":5: nested deeper than 16 levels of tables, keys and lists");
        EXPECT_TRUE(catalog.entries.empty());
    }
}

TEST_F(CatalogTest, MissingFileIsNamed) {
    std::string absent = (dir_ / "absent.toml").string();
    EXPECT_EQ(readCatalog(absent).error, "catalog " + absent + " cannot be read: No such file or directory");
}

// Only a regular file of at most 1 MiB is read; a FIFO would hang the read
// and /dev/zero never end it (hence a bounded child).
TEST_F(CatalogTest, WhatIsNotARegularFileOrTooLargeIsRefusedAtOnce) {
    std::vector<std::pair<std::string, std::string>> cases = {{"/dev/zero", "not a regular file (a character device)"}};
    for (const test::SpecialFile &special : test::specialFiles()) {
        std::string special_path = (dir_ / special.kind).string();
        ASSERT_TRUE(test::makeSpecialFile(special, special_path)) << special.kind << ": " << std::strerror(errno);
        cases.emplace_back(special_path, std::string("not a regular file (") + special.kind + ")");
    }
    std::string large = (dir_ / "large.toml").string();
    // resize_file needs a file that exists, so an empty one is made first; one byte over 1 MiB is
    // the smallest size refused.
    test::writeFile(large, "");
    fs::resize_file(large, (1 << 20) + 1);  // sparse: refused from its size
    cases.emplace_back(large, "larger than 1 MiB");
    for (const auto &[file, reason] : cases) {
        std::string error = test::fromChild([&] { return readCatalog(file).error; }, std::chrono::seconds(5));
        EXPECT_EQ(error, "catalog " + file + " cannot be read: " + reason);
    }
}

}  // namespace
}  // namespace orvex::common
