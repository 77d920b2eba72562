#include "catalog.h"

#include <gtest/gtest.h>

#include <set>

#include "emulated_smc_fixture.h"

namespace orvex::monitor {
namespace {

namespace fs = std::filesystem;

class CatalogTest : public ::testing::Test {
protected:
    CatalogTest() {
        std::string pattern = (fs::temp_directory_path() / "smc-catalog-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    ~CatalogTest() override { fs::remove_all(dir_); }

    Catalog read(const std::string &text) {
        test::writeFile(dir_ / "sensors.plist", text);
        return readCatalog((dir_ / "sensors.plist").string());
    }
    fs::path dir_;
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
    EXPECT_EQ(priorities, (std::set<int>{1, 2, 3, 4}));
    EXPECT_EQ(names.size(), catalog.entries.size()) << "display names repeat";
    EXPECT_EQ(catalog.entries.front(), (CatalogEntry{"TC0D", "CPU Diode", 1}));
}

TEST_F(CatalogTest, OldStyleListWithStringPrioritiesKeepsItsOrder) {
    Catalog catalog = read(R"({ sensors = (
        { key = TG0D; name = "GPU Diode"; priority = 2; },
        { key = "Ts0P"; name = "Palm Rest"; priority = "4"; }
    ); })");
    ASSERT_EQ(catalog.error, "");
    EXPECT_EQ(catalog.entries,
              (std::vector<CatalogEntry>{{"TG0D", "GPU Diode", 2}, {"Ts0P", "Palm Rest", 4}}));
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
        EXPECT_EQ(catalog.error.rfind("catalog " + path + " ", 0), 0u) << catalog.error;
        EXPECT_NE(catalog.error.find(c.error), std::string::npos) << c.text << " -> " << catalog.error;
    }
}

TEST_F(CatalogTest, MissingFileIsNamed) {
    std::string path = (dir_ / "absent.plist").string();
    EXPECT_EQ(readCatalog(path).error, "catalog " + path + " cannot be read");
}

}  // namespace
}  // namespace orvex::monitor
