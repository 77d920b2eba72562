// applesmc_kernel [--product=NAME] [--real-timing] [--traffic] [--moving-fans] [--slow-select=MICROSECONDS]
// [--stall=FILE:MILLISECONDS] [--stall-write=FILE:MILLISECONDS] PROFILE MOUNTPOINT
//
// The kernel's own applesmc driver, built unmodified from the kernel's
// source over a user-space stand-in of the kernel (linux_headers/,
// kernel_shim.cpp), with an SMC behind its I/O ports serving the key table
// of an emulator profile (port_smc.h). Loads the driver as the kernel loads
// the module, then serves the files it created at MOUNTPOINT until SIGTERM
// (sysfs_server.h, which also takes --slow-select, --stall and --stall-write). --product
// sets the DMI product name the driver's machine list is matched against.
// --real-timing gives the driver's delays their real length (else a
// thousandth of it): a jammed SMC then fails each read with EIO after the
// driver's two status waits of up to 262 ms each. --traffic runs, while the
// files are served, what the kernel and a desktop do beside our reads: the
// accelerometer's poll, light sensor reads and keyboard backlight settings,
// each taking the driver's mutex. --moving-fans has each fan's actual speed
// move toward its target over time (port_smc.h).
// Exit status 3 or 4: FUSE could not be set up or mount; 66: the driver's
// init failed.
#include "kernel_shim_host.h"
#include "kernel_sysfs.h"
#include "profile_file.h"
#include "sysfs_server.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    orvex::test::ServeOptions options;
    orvex::test::kernel::Dmi dmi;
    bool realTiming = false, traffic = false, movingFans = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--product=", 0) == 0)
            dmi.productName = arg.substr(10);
        else if (arg == "--real-timing")
            realTiming = true;
        else if (arg == "--traffic")
            traffic = true;
        else if (arg == "--moving-fans")
            movingFans = true;
        else if (!options.parse(arg))
            positional.push_back(arg);
    }
    if (positional.size() != 2) {
        std::fprintf(stderr,
                     "usage: applesmc_kernel [--product=NAME] [--real-timing] [--traffic] [--moving-fans] %s PROFILE "
                     "MOUNTPOINT\n",
                     orvex::test::ServeOptions::kUsage);
        return 64;
    }
    orvex::platform::Profile profile;
    std::string error;
    if (!orvex::platform::loadProfile(positional[0], profile, error)) {
        std::fprintf(stderr, "applesmc_kernel: %s\n", error.c_str());
        return 65;
    }
    orvex::test::PortSmc smc(std::move(profile), movingFans);
    orvex::test::kernel::attach(smc, dmi, realTiming);
    if (int status = shim_module_init(); status != 0) {
        std::fprintf(stderr, "applesmc_kernel: the driver's init failed: %s\n", std::strerror(-status));
        return 66;
    }
    if (traffic) orvex::test::kernel::startTraffic();
    orvex::test::KernelSysfs tree(smc);
    int status = orvex::test::serveSysfs(tree, "applesmc_kernel", positional[1], options);
    orvex::test::kernel::stopTraffic();
    shim_module_exit();
    return status;
}
