// Where the device looks for the driver with SMC_DEVICE unset or "auto": the
// real /sys places, each hidden behind a tmpfs in a private mount namespace of
// a forked child and filled with stand-in folders, one per case.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "as_user.h"
#include "requirements.h"
#include "smc.h"
#include "stand_in_fixture.h"
#include "sys_places.h"

using namespace std::chrono_literals;
using orvex::test::capturedStderr;
using orvex::test::capturedStdout;
using orvex::test::coverPlaces;
using orvex::test::fromChild;
using orvex::test::inChild;
using orvex::test::privateMounts;
using orvex::test::ScopedEnv;
using orvex::test::writeFile;
namespace fs = std::filesystem;

namespace {

constexpr auto kBound = 20s;

// One file (or, with `link`, a symbolic link to `text`) below /sys.
struct Entry {
    std::string path;
    std::string text;
    bool link = false;
};
using Tree = std::vector<Entry>;

Tree operator+(Tree a, const Tree &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The driver's key table in `dir`, its one key TC0D holding `first` and 0xc0:
// which folder answered shows in the bytes read.
Tree keyTable(const std::string &dir, char first) {
    return {{dir + "/key_count", "1\n"},
            {dir + "/key_at_index", "0\n"},
            {dir + "/key_at_index_name", "TC0D\n"},
            {dir + "/key_at_index_type", "sp78\n"},
            {dir + "/key_at_index_data_length", "2\n"},
            {dir + "/key_at_index_data", std::string{first, '\xc0'}}};
}

const Tree kPlatform = keyTable("/sys/devices/platform/applesmc.768", '\x01');
const Tree kAcpi = keyTable("/sys/bus/acpi/devices/APP0001:00", '\x02');
// The ACPI device as other Macs have it: no driver bound, none of its files.
const Tree kAcpiWithoutDriver = {{"/sys/bus/acpi/devices/APP0001:00/hid", "APP0001\n"},
                                 {"/sys/bus/acpi/devices/APP0001:00/status", "15\n"}};

// A device at /sys/devices/platform/`device` registered with hwmon as
// hwmon`n` named `name`, laid out as sysfs does: the class entry links to the
// device's hwmon/hwmonN/, whose `device` links back to the device folder.
// The fan and temperature files are in hwmon/hwmonN/, the key table in the
// device folder, TC0D holding `first`.
Tree hwmonDevice(const std::string &device, int n, const std::string &name, char first) {
    const std::string dir = "/sys/devices/platform/" + device;
    const std::string hwmon = "hwmon" + std::to_string(n);
    const std::string own = dir + "/hwmon/" + hwmon;
    return keyTable(dir, first) +
           Tree{{own + "/name", name},
                {own + "/fan1_input", "2160\n"},
                {own + "/temp1_input", "53750\n"},
                {own + "/temp1_label", "TC0D\n"},
                {own + "/device", "../../../" + device, true},
                {"/sys/class/hwmon/" + hwmon, "../../devices/platform/" + device + "/hwmon/" + hwmon, true}};
}

const Tree kHwmon = hwmonDevice("smc-hw", 2, "applesmc\n", '\x03');

// macsmc_hwmon's device: no key table, only its hwmon folder, TC0D at 53.75 degrees.
Tree macsmcDevice() {
    const std::string dir = "/sys/devices/platform/macsmc_hwmon", own = dir + "/hwmon/hwmon3";
    return {{own + "/name", "macsmc_hwmon\n"},
            {own + "/fan1_input", "2160\n"},
            {own + "/temp1_input", "53750\n"},
            {own + "/temp1_label", "TC0D\n"},
            {own + "/device", "../../../macsmc_hwmon", true},
            {"/sys/class/hwmon/hwmon3", "../../devices/platform/macsmc_hwmon/hwmon/hwmon3", true}};
}
const Tree kMacsmc = macsmcDevice();

// What sysfs itself puts in a device folder `dir` beside the driver's files:
// uevent, modalias, power/, the subsystem link and, where a driver is bound
// (`driver` not empty), its link; the links dangle here, as nothing is
// behind them. The search must pass over all of it.
Tree sysfsOwn(const std::string &dir, const std::string &modalias, const std::string &driver) {
    std::string uevent = (driver.empty() ? "" : "DRIVER=" + driver + "\n") + "MODALIAS=" + modalias + "\n";
    Tree own = {{dir + "/uevent", uevent},
                {dir + "/modalias", modalias + "\n"},
                {dir + "/power/runtime_status", "unsupported\n"},
                {dir + "/power/control", "auto\n"},
                {dir + "/subsystem", "../../../bus/nowhere", true}};
    if (!driver.empty()) own.push_back({dir + "/driver", "../../../bus/nowhere/drivers/" + driver, true});
    return own;
}
// The same of a hwmon folder: uevent, power/, its subsystem link.
Tree hwmonOwn(const std::string &dir) {
    return {{dir + "/uevent", ""},
            {dir + "/power/runtime_status", "unsupported\n"},
            {dir + "/subsystem", "../../../../../class/hwmon", true}};
}
// Each place as a real machine has it: the driver's folders with sysfs's
// own files, the ACPI device's hid, path and status, and hwmon folders
// numbered as the system numbered them (the applesmc one hwmon12, after coretemp's hwmon2).
const Tree kPlatformAsSysfsHasIt =
    kPlatform + sysfsOwn("/sys/devices/platform/applesmc.768", "platform:applesmc", "applesmc");
const Tree kAcpiAsSysfsHasIt = kAcpi + sysfsOwn("/sys/bus/acpi/devices/APP0001:00", "acpi:APP0001:", "applesmc") +
                               Tree{{"/sys/bus/acpi/devices/APP0001:00/hid", "APP0001\n"},
                                    {"/sys/bus/acpi/devices/APP0001:00/path", "\\_SB_.PCI0.LPCB.SMC_\n"},
                                    {"/sys/bus/acpi/devices/APP0001:00/status", "15\n"}};
const Tree kAcpiWithoutDriverAsSysfsHasIt = kAcpiWithoutDriver +
                                            sysfsOwn("/sys/bus/acpi/devices/APP0001:00", "acpi:APP0001:", "") +
                                            Tree{{"/sys/bus/acpi/devices/APP0001:00/path", "\\_SB_.PCI0.LPCB.SMC_\n"}};
const Tree kHwmonAsSysfsHasIt = hwmonDevice("smc-hw", 12, "applesmc\n", '\x03') +
                                sysfsOwn("/sys/devices/platform/smc-hw", "platform:applesmc", "applesmc") +
                                hwmonOwn("/sys/devices/platform/smc-hw/hwmon/hwmon12") +
                                hwmonDevice("coretemp.0", 2, "coretemp\n", '\x09') +
                                sysfsOwn("/sys/devices/platform/coretemp.0", "platform:coretemp", "coretemp") +
                                hwmonOwn("/sys/devices/platform/coretemp.0/hwmon/hwmon2");
// Another driver's hwmon entry, listed first, whose device holds files the
// search would take for the driver's were it not for the name.
const Tree kOtherHwmon = hwmonDevice("coretemp.0", 0, "coretemp\n", '\x09');
const Tree kNameWithoutNewline = hwmonDevice("smc-hw", 2, "applesmc", '\x03');

void build(const Tree &tree) {
    for (const Entry &e : tree) {
        fs::create_directories(fs::path(e.path).parent_path());
        if (e.link)
            fs::create_symlink(e.text, e.path);
        else
            writeFile(e.path, e.text);
    }
}

// Opens the SMC and reads TC0D: "TC0D=HEX", or how it failed, then anything
// written to standard error.
std::string openAndRead() {
    std::string report;
    std::string err = capturedStderr([&] {
        io_connect_t h = 0;
        std::string out = capturedStdout([&] { SMCOpen(&h); });
        if (h == 0) {
            report = "no SMC: " + out;
            return;
        }
        SMCValue v;
        kern_return_t status = SMCReadKey2("TC0D", &v, h);
        char line[64];
        std::snprintf(line, sizeof line, "TC0D=%02x%02x status=%08x", static_cast<uint8_t>(v.bytes[0]),
                      static_cast<uint8_t>(v.bytes[1]), static_cast<unsigned>(status));
        report = line;
        SMCClose(h);
    });
    return report + err;
}

// What openAndRead gives in a forked child whose /sys places hold only `tree`.
std::string searchIn(const Tree &tree) {
    return fromChild(
        [&] {
            if (std::string problem = privateMounts(); !problem.empty()) throw std::runtime_error(problem);
            if (std::string problem = coverPlaces(); !problem.empty()) throw std::runtime_error(problem);
            build(tree);
            return openAndRead();
        },
        kBound);
}

class DriverSearch : public ::testing::Test {
protected:
    void SetUp() override {
        orvex::test::ChildRun probe = inChild([] { return privateMounts(); }, kBound);
        REQUIRE_OR_SKIP(probe.ok && probe.text.empty(),
                        "no private mount namespace here: " << (probe.ok ? probe.text : "child failed: " + probe.text));
    }
};

TEST_F(DriverSearch, TakesTheFirstPlaceThatHoldsTheDriversFiles) {
    const std::string platform = "TC0D=01c0 status=00000000";
    const std::string acpi = "TC0D=02c0 status=00000000";
    const std::string hwmon = "TC0D=03c0 status=00000000";
    const std::string macsmc = "TC0D=35c0 status=00000000";
    const std::string nothing = "no SMC: Error: no SMC found\n";
    const struct {
        const char *what;
        Tree tree;
        std::string expected;
    } cases[] = {
        {"only the platform driver", kPlatform, platform},
        {"only the ACPI driver", kAcpi, acpi},
        {"only hwmon", kHwmon, hwmon},
        {"ACPI device without the driver, no platform driver: hwmon", kAcpiWithoutDriver + kOtherHwmon + kHwmon, hwmon},
        {"hwmon named otherwise", kAcpiWithoutDriver + kOtherHwmon, nothing},
        {"hwmon name without its newline", kNameWithoutNewline, nothing},
        {"platform and ACPI: platform", kAcpi + kPlatform, platform},
        {"platform and hwmon: platform", kHwmon + kPlatform, platform},
        {"ACPI and hwmon: ACPI", kHwmon + kAcpi, acpi},
        {"only macsmc_hwmon", kMacsmc, macsmc},
        {"platform and macsmc_hwmon: platform", kMacsmc + kPlatform, platform},
        {"only an ACPI device without the driver", kAcpiWithoutDriver, nothing},
        {"platform, with sysfs's own files", kPlatformAsSysfsHasIt, platform},
        {"ACPI, with sysfs's own files", kAcpiAsSysfsHasIt, acpi},
        {"hwmon12 after another's hwmon2, with sysfs's own files", kHwmonAsSysfsHasIt, hwmon},
        {"ACPI device without the driver, with sysfs's own files: hwmon",
         kAcpiWithoutDriverAsSysfsHasIt + kHwmonAsSysfsHasIt, hwmon},
        {"only an ACPI device without the driver, with sysfs's own files", kAcpiWithoutDriverAsSysfsHasIt, nothing},
        {"nothing", {}, nothing},
    };
    for (const char *setting : {"unset", "auto"}) {
        ScopedEnv device("SMC_DEVICE",
                         std::string(setting) == "unset" ? std::nullopt : std::optional<std::string>(setting));
        for (const auto &c : cases) {
            std::string outcome = searchIn(c.tree);
            EXPECT_EQ(outcome, c.expected) << c.what << ", SMC_DEVICE " << setting;
        }
    }
}

// Each layout's folder still serves when named outright.
TEST_F(DriverSearch, SysfsSettingTakesEachLayoutsFolder) {
    const struct {
        const char *folder;
        std::string expected;
    } cases[] = {
        {"/sys/devices/platform/applesmc.768", "TC0D=01c0 status=00000000"},
        {"/sys/bus/acpi/devices/APP0001:00", "TC0D=02c0 status=00000000"},
        {"/sys/devices/platform/smc-hw", "TC0D=03c0 status=00000000"},
        {"/sys/devices/platform/macsmc_hwmon", "TC0D=35c0 status=00000000"},
    };
    for (const auto &c : cases) {
        ScopedEnv device("SMC_DEVICE", "sysfs:" + std::string(c.folder));
        std::string outcome = searchIn(kPlatform + kAcpi + kHwmon + kMacsmc);
        EXPECT_EQ(outcome, c.expected) << c.folder;
    }
}

}  // namespace
