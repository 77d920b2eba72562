/*
 * Checks readCatalog on the shipped catalog and on files written to a scratch folder: what it
 * takes in old-style, XML and binary form, and the line with which it refuses the rest. Good input
 * must give entries and an empty error, bad input an error that names the file. Three builders
 * make the same one-entry catalog in each format, with an extra field of a chosen depth, for the
 * nesting, damage and binary tests. Reads that might hang or crash run in a child with a time
 * limit, which hands back the error text.
 */
#include "catalog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "as_user.h"
#include "binary_plist.h"
#include "scratch_folder.h"
#include "special_files.h"
#include "stand_in_fixture.h"

namespace orvex::monitor {
namespace {

namespace fs = std::filesystem;

class CatalogTest : public test::ScratchFolder {
protected:
    // Each text goes to the same path, so the tests can spell out the error they expect, path
    // included.
    Catalog read(const std::string &text) {
        test::writeFile(dir_ / "sensors.plist", text);
        return readCatalog((dir_ / "sensors.plist").string());
    }
};

TEST_F(CatalogTest, ShippedCatalogIsUsable) {
    Catalog catalog = readCatalog(SHIPPED_CATALOG);
    ASSERT_EQ(catalog.error, "");
    std::set<int> priorities;
    std::set<std::string> names;
    for (const CatalogEntry &e : catalog.entries) {
        priorities.insert(e.priority);
        names.insert(e.name);
    }
    // Comparing sets checks both directions: each of the four priorities is used at least once,
    // and no other value occurs.
    EXPECT_EQ(priorities, (std::set<int>{1, 2, 3, 4}));
    EXPECT_EQ(names.size(), catalog.entries.size()) << "display names repeat";
    EXPECT_EQ(catalog.entries.front(), (CatalogEntry{"TC0D", "CPU Diode", 1}));
}

TEST_F(CatalogTest, OldStyleListWithStringPrioritiesKeepsItsOrder) {
    // The first key is bare and its priority a number without quotes, the second has both quoted;
    // the two spellings must read alike. The priorities are 2 and 4, yet the entries are expected
    // in file order.
    Catalog catalog = read(R"({ sensors = (
        { key = TG0D; name = "GPU Diode"; priority = 2; },
        { key = "Ts0P"; name = "Palm Rest"; priority = "4"; }
    ); })");
    ASSERT_EQ(catalog.error, "");
    EXPECT_EQ(catalog.entries, (std::vector<CatalogEntry>{{"TG0D", "GPU Diode", 2}, {"Ts0P", "Palm Rest", 4}}));
}

// A name is taken whole, control characters and all: past a NUL too.
TEST_F(CatalogTest, NamesKeepTheirControlCharacters) {
    // In a raw string the backslashes reach the file as they stand, so it is the property list
    // parser that turns \n, \033 and \000 into characters.
    Catalog catalog = read(R"({ sensors = ( { key = TC0D; name = "A\nB\033[2J\000C"; priority = 1; } ); })");
    ASSERT_EQ(catalog.error, "");
    // The length of 9 is needed because the constructor without it would stop at the NUL and drop
    // the C: A, newline, B, escape, [, 2, J, NUL, C.
    EXPECT_EQ(catalog.entries, (std::vector<CatalogEntry>{{"TC0D", std::string("A\nB\x1b[2J\0C", 9), 1}}));
}

TEST_F(CatalogTest, FaultsNameTheFileAndTheEntry) {
    struct Case {
        const char *text;
        const char *error;
    };
    const Case cases[] = {
        {"{ sensors = ( ", "is not a property list"},
        {"( a, b )", "is not a dictionary"},
        {"{ other = (); }", "has no \"sensors\" list"},
        {"{ sensors = x; }", "has no \"sensors\" list"},
        {"{ sensors = (); }", "lists no sensors"},
        {"{ sensors = ( x ); }", "entry 1 is not a dictionary"},
        {"{ sensors = ( { name = A; priority = 1; } ); }", "entry 1 has no key string"},
        {"{ sensors = ( { key = TC0; name = A; priority = 1; } ); }", "entry 1 key \"TC0\" is not four ASCII"},
        {"{ sensors = ( { key = \"TC\u00e90\"; name = A; priority = 1; } ); }", "is not four ASCII"},
        {"{ sensors = ( { key = \"TC\\000D\"; name = A; priority = 1; } ); }", "entry 1 key \"TC\" is not four ASCII"},
        {"{ sensors = ( { key = TC0D; priority = 1; } ); }", "entry 1 key TC0D has no name"},
        {"{ sensors = ( { key = TC0D; name = \"\"; priority = 1; } ); }", "has no name"},
        {"{ sensors = ( { key = TC0D; name = A; } ); }", "has no priority from 1 to 4"},
        {"{ sensors = ( { key = TC0D; name = A; priority = 0; } ); }", "has no priority from 1 to 4"},
        {"{ sensors = ( { key = TC0D; name = A; priority = 5; } ); }", "has no priority from 1 to 4"},
        {"{ sensors = ( { key = TC0D; name = A; priority = high; } ); }", "has no priority from 1 to 4"},
        {"{ sensors = ( { key = TC0D; name = A; priority = 1; }, { key = TC0D; name = B; priority = 2; } ); }",
         "entry 2 key TC0D is listed twice"},
    };
    const std::string path = (dir_ / "sensors.plist").string();
    for (const Case &c : cases) {
        Catalog catalog = read(c.text);
        EXPECT_TRUE(catalog.entries.empty()) << c.text;
        // Finding the prefix at position 0 ties the message to its start; the reason may then
        // stand anywhere after it.
        EXPECT_EQ(catalog.error.rfind("catalog " + path + " ", 0), 0u) << catalog.error;
        EXPECT_NE(catalog.error.find(c.error), std::string::npos) << c.text << " -> " << catalog.error;
    }
}

TEST_F(CatalogTest, MissingFileIsNamed) {
    std::string path = (dir_ / "absent.plist").string();
    EXPECT_EQ(readCatalog(path).error, "catalog " + path + " cannot be read: No such file or directory");
}

// Only a regular file of at most 1 MiB is read; a FIFO would hang the read
// and /dev/zero never end it (hence a bounded child).
TEST_F(CatalogTest, WhatIsNotARegularFileOrTooLargeIsRefusedAtOnce) {
    std::vector<std::pair<std::string, std::string>> cases = {{"/dev/zero", "not a regular file (a character device)"}};
    for (const test::SpecialFile &special : test::specialFiles()) {
        std::string path = (dir_ / special.kind).string();
        ASSERT_TRUE(test::makeSpecialFile(special, path)) << special.kind << ": " << std::strerror(errno);
        cases.emplace_back(path, std::string("not a regular file (") + special.kind + ")");
    }
    std::string large = (dir_ / "large.plist").string();
    test::writeFile(large, "");
    // One byte over the limit, so a limit set even slightly higher would fail here.
    fs::resize_file(large, (1 << 20) + 1);  // sparse: refused from its size
    cases.emplace_back(large, "larger than 1 MiB");
    for (const auto &[path, reason] : cases) {
        std::string error = test::fromChild([&] { return readCatalog(path).error; }, std::chrono::seconds(5));
        EXPECT_EQ(error, "catalog " + path + " cannot be read: " + reason);
    }
}

// One entry carries an extra field nested `height` levels deep (a string at
// the bottom), below the catalog's own three: dictionary, list, entry.
std::string oldStyleCatalog(std::size_t height) {
    // The string counts as a level, so a height of 1 gives a bare x and a height of 3 gives ((x)).
    // The height must be at least 1, as 0 would wrap around in the subtraction.
    return "{ sensors = ( { key = TC0D; name = A; priority = 1; extra = " + std::string(height - 1, '(') + "x" +
           std::string(height - 1, ')') + "; } ); }";
}

std::string xmlCatalog(std::size_t height) {
    std::string open, close;
    // Starts at 1 because the string inside is the first level.
    for (std::size_t i = 1; i < height; ++i) open += "<array>", close += "</array>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>sensors</key><array><dict>"
           "<key>key</key><string>TC0D</string><key>name</key><string>A</string><key>priority</key>"
           "<integer>1</integer><key>extra</key>" +
           open + "<string>x</string>" + close + "</dict></array></dict></plist>";
}

std::string binaryCatalog(std::size_t height) {
    test::BinaryPlist plist;
    test::BinaryPlist::Ref extra = plist.string("x");
    // Arrays are made from the inside out, as an array can name only objects that already exist.
    // The string x therefore stays object 0, which the test of damaged files relies on.
    for (std::size_t i = 1; i < height; ++i) extra = plist.array({extra});
    test::BinaryPlist::Ref entry = plist.dictionary({{plist.string("key"), plist.string("TC0D")},
                                                     {plist.string("name"), plist.string("A")},
                                                     {plist.string("priority"), plist.integer(1)},
                                                     {plist.string("extra"), extra}});
    return plist.bytes(plist.dictionary({{plist.string("sensors"), plist.array({entry})}}));
}

// 16 levels are read; 17, or the 60,000 that overflow Foundation's parsers
// (and still fit in 1 MiB of XML), are refused with one line before
// Foundation sees them.
TEST_F(CatalogTest, NestingDeeperThanSixteenLevelsIsRefusedInEachFormat) {
    const std::pair<const char *, std::string (*)(std::size_t)> formats[] = {
        {"old-style", oldStyleCatalog}, {"XML", xmlCatalog}, {"binary", binaryCatalog}};
    const std::string path = (dir_ / "sensors.plist").string();
    for (const auto &[format, catalogOf] : formats) {
        // 13 levels of the extra field and the three around it make 16, the deepest that is read;
        // 14 below make 17.
        Catalog fits = read(catalogOf(16 - 3));
        EXPECT_EQ(fits.error, "") << format;
        EXPECT_EQ(fits.entries, (std::vector<CatalogEntry>{{"TC0D", "A", 1}})) << format;
        // In XML a level costs 15 bytes for its two tags, so 60,000 of them take about 900,000
        // bytes. That is under 1 MiB, so the refusal comes from the depth and not from the size.
        for (std::size_t height : {std::size_t{17 - 3}, std::size_t{60000}}) {
            Catalog deep = read(catalogOf(height));
            EXPECT_EQ(deep.error, "catalog " + path + " is nested deeper than 16 levels") << format << " " << height;
            EXPECT_TRUE(deep.entries.empty());
        }
    }
}

// Files Foundation would raise on, or run out of memory reading, are refused
// with one line (in a bounded child, so a fault fails the test instead of
// ending it).
TEST_F(CatalogTest, FilesFoundationCannotReadSafelyAreRefused) {
    test::BinaryPlist cyclic;
    test::BinaryPlist::Ref loop = cyclic.array();
    // The inner array is added as object 1, holding object 0, before setMembers makes object 0
    // hold it in turn: 0 leads to 1 and back to 0.
    cyclic.setMembers(loop, {cyclic.array({loop})});
    std::string outside = binaryCatalog(1);
    // The trailer ends with the table's position, high byte first, so the last byte is the whole
    // value while it is below 256. Here it is 65.
    size_t tableAt = static_cast<uint8_t>(outside.back());  // a small file: the offset table's place fits a byte
    // Offsets take one byte each here, so this changes just the entry of object 0 from 8 to 255,
    // while the file is only 109 bytes long.
    outside[tableAt] = '\xff';                              // the first object's offset, now past the table
    const std::string xml = xmlCatalog(1);
    // The serialized case gives its length, 11, because it begins with NULs. The overlong bytes go
    // in just before the closing plist tag, which is the last 8 characters, so the markup around
    // them stays well formed.
    const std::pair<std::string, const char *> cases[] = {
        {cyclic.bytes(loop), "holds a reference cycle"},
        {outside, "is not a property list (binary, with an object outside the file)"},
        {std::string("\0\0\0\1\1\0\0\0\2ab", 11), "is not a property list (GNUstep's serialized form is not read)"},
        {xml + "<", "is not a property list (XML markup is left open)"},
        {"<?xml version=\"1.0\"?><plist version=\"1.0><array/></plist>",
         "is not a property list (XML markup is left open)"},
        {"<?\xff>", "is not a property list (XML that is not UTF-8)"},
        {"<?xml version=\xff\xff?><plist version=\"1.0\"><dict/></plist>",
         "is not a property list (XML that is not UTF-8)"},
        {xml.substr(0, xml.size() - 8) + "\xc0\xaf" + xml.substr(xml.size() - 8),  // an overlong '/'
         "is not a property list (XML that is not UTF-8)"},
    };
    const std::string path = (dir_ / "sensors.plist").string();
    for (const auto &[bytes, reason] : cases) {
        std::string error = test::fromChild([&] { return read(bytes).error; }, std::chrono::seconds(10));
        EXPECT_EQ(error, "catalog " + path + " " + reason);
    }
}

TEST_F(CatalogTest, BinaryCatalogIsRead) {
    // The same bytes that are refused above once an offset is damaged are read here intact. The
    // extra field is passed over without an error.
    Catalog catalog = read(binaryCatalog(1));
    EXPECT_EQ(catalog.error, "");
    EXPECT_EQ(catalog.entries, (std::vector<CatalogEntry>{{"TC0D", "A", 1}}));
}

}  // namespace
}  // namespace orvex::monitor
