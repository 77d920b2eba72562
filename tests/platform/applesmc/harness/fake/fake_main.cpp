// applesmc_fake [--layout=NAME] [--hwmon=N] [--slow-select=MICROSECONDS] [--stall=FILE:MILLISECONDS]
//               [--stall-write=FILE:MILLISECONDS] PROFILE MOUNTPOINT
//
// Serves the applesmc driver's files for the key table of an emulator
// profile at MOUNTPOINT until SIGTERM, as the kernel named by --layout lays
// them out (fake_layout.cpp: mainline, the default; mainline-on-t2; t2; 7.3;
// 3.x-unsigned, 3.x-sp78, 3.x-index; macsmc and macsmc-fan-control-off, the
// macsmc_hwmon driver with its fan_control parameter on or off), with the device's hwmon folder numbered
// hwmon/hwmonN/ (3 unless --hwmon says), through sysfs_server.h, which also
// takes --slow-select, --stall and --stall-write, and whose control file "/.removal"
// removes the files or the whole folder and makes them again while programs
// run, the hwmon folder perhaps under another number (file_removal.h).
// Exit status 3 or 4: FUSE could not be set up or mount; 66: the driver
// would not load on this key table (FakeApplesmc::driverLoads), so there are no files.
#include "fake_applesmc.h"
#include "fake_macsmc.h"
#include "profile_file.h"
#include "sysfs_server.h"
#include "sysfs_values.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    const orvex::test::FakeLayout *layout = &orvex::test::defaultLayout();
    orvex::test::ServeOptions options;
    unsigned hwmon = orvex::test::kDefaultHwmon;
    bool usable = true;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--layout=", 0) == 0) {
            layout = orvex::test::findLayout(arg.substr(9));
        } else if (arg.rfind("--hwmon=", 0) == 0) {
            auto number = orvex::test::sysfs::parseUnsigned(arg.substr(8));
            usable = usable && number && *number < 1000;
            hwmon = static_cast<unsigned>(number.value_or(0));
        } else if (!options.parse(arg))
            positional.push_back(arg);
    }
    options.hwmon = hwmon;
    if (positional.size() != 2 || !layout || !usable) {
        std::string names;
        for (const auto &name : orvex::test::layoutNames()) names += (names.empty() ? "" : "|") + name;
        std::fprintf(stderr, "usage: applesmc_fake [--layout=%s] [--hwmon=N] %s PROFILE MOUNTPOINT\n", names.c_str(),
                     orvex::test::ServeOptions::kUsage);
        return 64;
    }
    orvex::platform::Profile profile;
    std::string error;
    if (!orvex::platform::loadProfile(positional[0], profile, error)) {
        std::fprintf(stderr, "applesmc_fake: %s\n", error.c_str());
        return 65;
    }
    if (layout->driver == orvex::test::DriverKind::macsmc) {
        orvex::test::FakeMacsmc fake(std::move(profile), *layout, hwmon);
        return orvex::test::serveSysfs(fake, "applesmc_fake", positional[1], options);
    }
    auto fake = std::make_unique<orvex::test::FakeApplesmc>(std::move(profile), *layout, hwmon);
    if (!fake->driverLoads()) {
        std::fprintf(stderr, "applesmc_fake: the driver does not load on this key table\n");
        return 66;
    }
    return orvex::test::serveSysfs(*fake, "applesmc_fake", positional[1], options);
}
