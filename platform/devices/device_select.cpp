// Picks the device behind "AppleSMC" from the environment variable
// SMC_DEVICE. Only this stand-in reads it: it plays the hardware.
//
//   unset, "auto"    the kernel's applesmc driver if present, else none
//   "emulator:PATH"  an SMC emulated from the profile at PATH
//   "none"           no SMC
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

ServiceLookup automatic() {
    struct stat st {};
    if (stat(kApplesmcDir, &st) == 0)
        deviceDiagnostic(std::string("SMC_DEVICE=auto: ") + kApplesmcDir +
                         " exists, but this build has no applesmc device; no SMC");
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
    deviceDiagnostic("SMC_DEVICE='" + value + "' is not a device (expected auto, none or emulator:PATH); no SMC");
    return none();
}

}  // namespace orvex::platform
