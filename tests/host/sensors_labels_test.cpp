// smc-monitor --sensors-conf as Debian's own `sensors` (lm-sensors) reads
// it: the FUSE fake of the applesmc driver is mounted where libsensors looks,
// in a private mount namespace of this test process (as root), with a
// /sys/class/hwmon of its own whose entry leads to the fake's hwmon folder,
// as the kernel links it. `sensors -u` without a configuration tells which
// feature the driver gives each key; with the monitor's, each live feature
// shows its key's catalog name and every dead one is gone.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "catalog.h"
#include "fake_device_fixture.h"
#include "monitor_process.h"

namespace orvex::monitor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orvex::test::ChildProcess;
using orvex::test::Driver;
using orvex::test::FakeMount;

constexpr auto kProgramBound = 20s;

// The shipped laptop with a sensor absent (-127 °C), one disconnected (0)
// and a one-byte T key, which 2.6.37 to 3.x number among the temperatures
// and the others leave out, so their features are numbered apart.
std::string labelledLaptop() {
    std::string profile = orvex::test::readFile(SHIPPED_PROFILE), out;
    std::istringstream lines(profile);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("  #KEY")) continue;  // counted again with the key added
        if (line.starts_with("  TB2T")) line = "  TB2T  [sp78]  (bytes 81 00)";
        if (line.starts_with("  Ts1P")) line = "  Ts1P  [sp78]  (bytes 00 00)";
        out += line + "\n";
        if (line.starts_with("  TC0P")) out += "  TC0Z  [ui8 ]  (bytes 0a)\n";
    }
    return out;
}
// The keys the profile above makes dead.
const std::vector<std::string> kDeadKeys = {"TB2T", "Ts1P"};

struct LabelCase {
    const char *name;
    Driver driver;
    std::vector<std::string> options;
    const char *device;  // the driver's folder under /sys/devices
};

const LabelCase kCases[] = {
    {"mainline", Driver::fake, {}, "platform/applesmc.768"},
    {"rewrite_7_3", Driver::fake, {"--layout=7.3"}, "platform/applesmc.768"},
    {"every_T_key_3_x", Driver::fake, {"--layout=3.x-unsigned"}, "platform/applesmc.768"},
    {"t2_patch_set", Driver::fake, {"--layout=t2"}, "LNXSYSTM:00/LNXSYBUS:00/PNP0A08:00/device:1e/APP0001:00"},
    {"kernel_driver", Driver::kernel, {}, "platform/applesmc.768"},
};

void PrintTo(const LabelCase &c, std::ostream *os) { *os << c.name; }

// Feature (temp5) -> the label `sensors -u` shows for it.
std::map<std::string, std::string> featureLabels(const std::string &out) {
    std::map<std::string, std::string> labels;
    std::string label;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto input = line.find("_input: ");
        if (!line.empty() && line[0] != ' ' && line.back() == ':')
            label = line.substr(0, line.size() - 1);
        else if (line.starts_with("  temp") && input != std::string::npos)
            labels[line.substr(2, input - 2)] = label;
    }
    return labels;
}

class SensorsLabels : public orvex::test::StandInTest, public ::testing::WithParamInterface<LabelCase> {
protected:
    // `sensors ARGS`' standard output; its status must be 0.
    std::string sensors(const std::vector<std::string> &args) const {
        ChildProcess run(sensors_.string(), "sensors", dir_, args);
        EXPECT_EQ(run.wait(kProgramBound), 0) << run.err();
        return run.out();
    }

    fs::path sensors_;
};

TEST_P(SensorsLabels, SensorsShowsCatalogNamesAndHidesDeadSensors) {
    const LabelCase &c = GetParam();
    REQUIRE_OR_SKIP(::geteuid() == 0, "needs root for a mount namespace of its own");
    REQUIRE_OR_SKIP(orvex::test::fuseAbsence().empty(), "FUSE is not available here: " << orvex::test::fuseAbsence());
    sensors_ = orvex::test::programOnPath("sensors");
    REQUIRE_OR_SKIP(!sensors_.empty(), "needs Debian's lm-sensors (scripts/install-deps)");

    // Mounts made from here on are this process's and its children's alone.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    for (const char *folder : {"/sys/devices", "/sys/class"})
        ASSERT_EQ(::mount("tmpfs", folder, "tmpfs", 0, "mode=0755"), 0) << folder << ": " << std::strerror(errno);

    useProfile(labelledLaptop());
    const fs::path device = fs::path("/sys/devices") / c.device;
    FakeMount fake(profile_, device, c.options, c.driver);
    REQUIRE_FAKE(fake);
    std::vector<fs::path> hwmon;
    for (const auto &entry : fs::directory_iterator(device / "hwmon")) hwmon.push_back(entry.path());
    ASSERT_EQ(hwmon.size(), 1u);
    fs::create_directories("/sys/class/hwmon");
    fs::create_symlink(fs::relative(hwmon[0], "/sys/class/hwmon"), fs::path("/sys/class/hwmon") / hwmon[0].filename());

    test::MonitorProcess monitor(dir_, {"--sensors-conf"});
    ASSERT_EQ(monitor.wait(kProgramBound), 0) << monitor.err();
    EXPECT_EQ(monitor.err(), "");
    ASSERT_EQ(monitor.out().rfind("#", 0), 0u) << monitor.out();
    orvex::test::writeFile(dir_ / "orvex-smc.conf", monitor.out());

    // Without a configuration the driver's own labels, the keys.
    const auto byKey = featureLabels(sensors({"-u", "-c", "/dev/null"}));
    ASSERT_GT(byKey.size(), 20u);
    const auto named = featureLabels(sensors({"-u", "-c", (dir_ / "orvex-smc.conf").string()}));
    const common::Catalog catalog = common::readCatalog(CATALOG_FILE);
    ASSERT_EQ(catalog.error, "");
    std::map<std::string, std::string> names;
    for (const auto &entry : catalog.entries) names[entry.key] = entry.name;
    std::map<std::string, std::string> expected;
    for (const auto &[feature, key] : byKey) {
        if (std::find(kDeadKeys.begin(), kDeadKeys.end(), key) != kDeadKeys.end()) continue;
        expected[feature] = names.count(key) ? names.at(key) : key;
    }
    EXPECT_EQ(named, expected) << monitor.out();

    // As a person runs it: the readable names, no dead sensor.
    const std::string shown = sensors({"-c", (dir_ / "orvex-smc.conf").string()});
    EXPECT_NE(shown.find("\nCPU Diode: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\nPalm Rest Left: "), std::string::npos) << shown;
    for (const char *gone : {"TB2T", "Battery Cell 2", "Ts1P", "Palm Rest Right", "-127.0"})
        EXPECT_EQ(shown.find(gone), std::string::npos) << gone << " in\n" << shown;
}

INSTANTIATE_TEST_SUITE_P(Layouts, SensorsLabels, ::testing::ValuesIn(kCases),
                         [](const auto &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace orvex::monitor
