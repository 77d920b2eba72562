// Picks the device behind "AppleSMC" from the environment variable
// SMC_DEVICE. Only this stand-in reads it: it plays the hardware.
//
//   unset, "auto"    the kernel's applesmc driver if present, else none
//   "sysfs:DIR"      the applesmc driver's files, in DIR instead of their own folder
//   "emulator:PATH"  an SMC emulated from the profile at PATH
//   "none"           no SMC
#include "applesmc/applesmc_service.h"
#include "emulator/emulated_smc.h"
#include "smc_device.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvex::platform {

namespace {

constexpr const char *kApplesmcDir = "/sys/devices/platform/applesmc.768";

ServiceLookup none() { return {}; }

ServiceLookup withService(std::shared_ptr<SmcService> service) {
    if (!service) return none();
    ServiceLookup found;
    found.status = service->lookupStatus();
    found.service = std::move(service);
    return found;
}

bool isDirectory(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ServiceLookup applesmc(const std::string &dir) {
    return withService(std::make_shared<applesmc::ApplesmcService>(dir));
}

ServiceLookup automatic() { return isDirectory(kApplesmcDir) ? applesmc(kApplesmcDir) : none(); }

ServiceLookup sysfs(const std::string &dir) {
    if (isDirectory(dir)) return applesmc(dir);
    deviceDiagnostic("SMC_DEVICE=sysfs:" + dir + ": not a folder; no SMC");
    return none();
}

ServiceLookup emulator(const std::string &path) {
    std::string error;
    auto service = EmulatedSmcService::load(path, error);
    if (!service) deviceDiagnostic(error);
    return withService(std::move(service));
}

}  // namespace

void deviceDiagnostic(const std::string &line) {
    std::fprintf(stderr, "AppleSMC stand-in: %s\n", line.c_str());
}

ServiceLookup lookUpAppleSmc() {
    const char *setting = std::getenv("SMC_DEVICE");
    std::string value = setting ? setting : "";
    if (value.empty() || value == "auto") return automatic();
    if (value == "none") return none();
    const std::string emulatorPrefix = "emulator:";
    if (value.rfind(emulatorPrefix, 0) == 0) return emulator(value.substr(emulatorPrefix.size()));
    const std::string sysfsPrefix = "sysfs:";
    if (value.rfind(sysfsPrefix, 0) == 0) return sysfs(value.substr(sysfsPrefix.size()));
    deviceDiagnostic("SMC_DEVICE='" + value +
                     "' is not a device (expected auto, none, sysfs:DIR or emulator:PATH); no SMC");
    return none();
}

}  // namespace orvex::platform
