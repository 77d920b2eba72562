// The libsensors configuration: the driver's features found as libsensors
// finds them, in a small hwmon tree of the test's own, and the text made of
// them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog.h"
#include "scratch_folder.h"
#include "sensors_conf.h"
#include "text_file.h"

namespace orvex::monitor {
namespace {

namespace fs = std::filesystem;
using orvex::test::writeFile;

// One folder tree to build and what findApplesmcChip() must find in it. An empty `folder` means no
// chip is expected, and `temperatures` is then not looked at.
struct TreeCase {
    const char *what;
    // Files under the scratch folder, and links (path, target).
    std::vector<std::pair<const char *, const char *>> files, links;
    // Where the chip's files are found, under the scratch folder; nothing: no chip.
    std::optional<const char *> folder;
    // The N of tempN, the label's text and the reading in thousandths of a degree, in rising order
    // of N; the reading is empty where tempN_input is missing.
    std::vector<TemperatureFeature> temperatures;
};

// The second tree lists temp10 before temp9 yet expects 9 first, so the order is by number and not
// by text. In the third, 129000 is a negative reading shown unsigned: 129000 - 256000 = -127000.
// There temp2 has no input file but stays in the list, while temp03_label adds no feature. The
// last tree's chip has a label the driver uses too, TC0D, and must still be passed over for its
// name.
const TreeCase kTrees[] = {
    {"mainline: the files in the device, the hwmon folder without a name",
     {{"devices/applesmc.768/name", "applesmc\n"},
      {"devices/applesmc.768/temp1_label", "TA0P\n"},
      {"devices/applesmc.768/temp1_input", "30250\n"},
      {"devices/applesmc.768/temp2_label", "TB2T\n"},
      {"devices/applesmc.768/temp2_input", "-127000\n"},
      {"devices/applesmc.768/fan1_input", "2160\n"},
      {"devices/applesmc.768/hwmon/hwmon3/uevent", ""}},
     {{"class/hwmon/hwmon3", "../../devices/applesmc.768/hwmon/hwmon3"},
      {"devices/applesmc.768/hwmon/hwmon3/device", "../.."}},
     "class/hwmon/hwmon3/device",
     {{1, "TA0P", 30250}, {2, "TB2T", -127000}}},
    {"7.3: the files in the hwmon folder, after another chip",
     {{"devices/coretemp.0/hwmon/hwmon0/name", "coretemp\n"},
      {"devices/coretemp.0/hwmon/hwmon0/temp1_label", "Package id 0\n"},
      {"devices/coretemp.0/hwmon/hwmon0/temp1_input", "45000\n"},
      {"devices/applesmc.768/name", "applesmc\n"},
      {"devices/applesmc.768/hwmon/hwmon4/name", "applesmc\n"},
      {"devices/applesmc.768/hwmon/hwmon4/temp10_label", "TC0D\n"},
      {"devices/applesmc.768/hwmon/hwmon4/temp10_input", "53750\n"},
      {"devices/applesmc.768/hwmon/hwmon4/temp9_label", "TB0T\n"},
      {"devices/applesmc.768/hwmon/hwmon4/temp9_input", "0\n"}},
     {{"class/hwmon/hwmon0", "../../devices/coretemp.0/hwmon/hwmon0"},
      {"class/hwmon/hwmon4", "../../devices/applesmc.768/hwmon/hwmon4"}},
     "class/hwmon/hwmon4",
     {{9, "TB0T", 0}, {10, "TC0D", 53750}}},
    {"2.6.37 to 3.x: unsigned readings, a key that fails keeps its number",
     {{"devices/applesmc.768/name", "applesmc\n"},
      {"devices/applesmc.768/temp1_label", "TA0P\n"},
      {"devices/applesmc.768/temp1_input", "129000\n"},
      {"devices/applesmc.768/temp2_label", "TZ0X\n"},
      {"devices/applesmc.768/temp3_label", "TC0D\n"},
      {"devices/applesmc.768/temp3_input", "53750\n"},
      {"devices/applesmc.768/temp03_label", "TBAD\n"},
      {"devices/applesmc.768/hwmon/hwmon1/uevent", ""}},
     {{"class/hwmon/hwmon1", "../../devices/applesmc.768/hwmon/hwmon1"},
      {"devices/applesmc.768/hwmon/hwmon1/device", "../.."}},
     "class/hwmon/hwmon1/device",
     {{1, "TA0P", -127000}, {2, "TZ0X", std::nullopt}, {3, "TC0D", 53750}}},
    {"no applesmc chip",
     {{"devices/coretemp.0/hwmon/hwmon0/name", "coretemp\n"},
      {"devices/coretemp.0/hwmon/hwmon0/temp1_label", "TC0D\n"},
      {"devices/coretemp.0/hwmon/hwmon0/temp1_input", "45000\n"}},
     {{"class/hwmon/hwmon0", "../../devices/coretemp.0/hwmon/hwmon0"}},
     std::nullopt,
     {}},
};

class SensorsConfTree : public orvex::test::ScratchFolder {};

// Each tree gets a folder of its own, so files of one case cannot be found by the next.
TEST_F(SensorsConfTree, FindsTheDriversFeaturesWhereLibsensorsLooks) {
    for (const TreeCase &c : kTrees) {
        SCOPED_TRACE(c.what);
        // The case's index names the folder, "0" for the first. This needs `c` to refer into
        // kTrees; the address of a copy would give no index.
        const fs::path root = dir_ / std::to_string(&c - kTrees);
        // Made for every case, as the links below need their parent folder to exist.
        fs::create_directories(root / "class" / "hwmon");
        for (const auto &[file, text] : c.files) {
            fs::create_directories((root / file).parent_path());
            writeFile(root / file, text);
        }
        // Links come after the files because a `device` link sits in a folder that only its uevent
        // file brings into being. Targets are relative to the link's own folder: "../.." from
        // devices/applesmc.768/hwmon/hwmon3 is devices/applesmc.768.
        for (const auto &[link, target] : c.links) fs::create_symlink(target, root / link);
        const auto chip = findApplesmcChip(root / "class" / "hwmon");
        // Must stop the test on a mismatch, since `*c.folder` below is read on the strength of
        // `chip` alone.
        ASSERT_EQ(chip.has_value(), c.folder.has_value());
        if (!chip) continue;
        // Paths compare by their text, so the folder has to be spelled through class/hwmon and not
        // with its links resolved.
        EXPECT_EQ(chip->folder, root / *c.folder);
        EXPECT_EQ(chip->temperatures, c.temperatures);
    }
    // A hwmon folder that does not exist counts as no chip.
    EXPECT_FALSE(findApplesmcChip(dir_ / "missing"));
}

TEST(SensorsConfText, LabelsByTheCatalogAndHidesDeadSensors) {
    // TC0P and TC0p share a name, as do TC1C and TC1c; these pairs test which of two keys
    // differing only in case is shown.
    common::Catalog catalog;
    catalog.entries = {{"TA0P", "Ambient", 4},        {"TC0D", "CPU Diode", 1},      {"TC0P", "CPU Proximity", 1},
                       {"TC0p", "CPU Proximity", 1},  {"TC1C", "CPU Core 1", 1},     {"TC1c", "CPU Core 1", 1},
                       {"TB0T", "Say \"hi\"\\\n", 4}, {"TB2T", "Battery Cell 2", 4}, {"Ts1P", "Palm Rest", 4}};
    // In the first pair the uppercase key reads 46250, so temp6 is hidden as its double. In the
    // second the uppercase key is dead at -127250, so temp7 is hidden and temp8 keeps the label.
    const std::vector<TemperatureFeature> features = {
        {1, "TA0P", 30250},
        {2, "TB0T", 29500},    // quote, backslash and newline in its name
        {3, "TB2T", -127000},  // absent
        {4, "TC0D", 53750},
        {5, "TC0P", 46250},
        {6, "TC0p", 46250},    // its uppercase kin reads: the same sensor
        {7, "TC1C", -127250},  // below -127 °C: dead, so its kin is shown
        {8, "TC1c", 52000},
        {9, "TX9Z", 40000},          // not in the catalog: the driver's own label stays
        {10, "Ts1P", 0},             // disconnected
        {11, "TZ0X", std::nullopt},  // does not read
    };
    // The whole text is compared, which also proves that temp9, missing from the catalog, gets no
    // line at all. The literal is escaped for C++ on top of the configuration's own escaping, so a
    // quote inside a name appears as three backslashes and a quote.
    EXPECT_EQ(formatSensorsConf(features, catalog),
              "# The SMC's temperatures under their catalog names, and its dead sensors\n"
              "# hidden, for this machine's applesmc driver (smc-monitor --sensors-conf).\n"
              "# Install as /etc/sensors.d/orvex-smc.conf; see sensors.conf(5).\n"
              "chip \"applesmc-*\"\n"
              "    label temp1 \"Ambient\"\n"
              "    label temp2 \"Say \\\"hi\\\"\\\\\\\\\\\\n\"\n"
              "    ignore temp3  # TB2T reads -127 degrees: no sensor\n"
              "    label temp4 \"CPU Diode\"\n"
              "    label temp5 \"CPU Proximity\"\n"
              "    ignore temp6  # TC0p: the same sensor as TC0P (temp5)\n"
              "    ignore temp7  # TC1C reads -127.25 degrees: no sensor\n"
              "    label temp8 \"CPU Core 1\"\n"
              "    ignore temp10  # Ts1P reads 0 degrees: no sensor\n"
              "    ignore temp11  # TZ0X does not read\n");
}

}  // namespace
}  // namespace orvex::monitor
