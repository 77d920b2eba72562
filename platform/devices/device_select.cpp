// Picks the device behind "AppleSMC" from the environment variable
// SMC_DEVICE, by the rows of kDevices. Only this stand-in reads it: it plays
// the hardware.
//
//   unset, "auto"    the kernel's applesmc driver, found through kCandidates, else none
//   "sysfs:DIR"      the applesmc driver's files, in DIR instead of their own folder
//   "emulator:PATH"  an SMC emulated from the profile at PATH
//   "none"           no SMC
//
// A connection that loses the driver's files searches again as it was
// found: through kCandidates, or in DIR (applesmc/driver_reattach.h).
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "applesmc/applesmc_service.h"
#include "applesmc/driver_places.h"
#include "device_setting.h"
#include "emulator/emulated_smc.h"
#include "smc_device.h"
#include "sysfs/sysfs_file.h"

namespace orvex::platform {

namespace {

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

// The driver's folder as `search` found it; a connection to it searches
// again the same way when the driver's files go (applesmc/driver_reattach.h).
ServiceLookup applesmc(const std::string &dir, applesmc::DriverSearch search) {
    return withService(std::make_shared<applesmc::ApplesmcService>(
        dir, std::make_shared<const applesmc::DriverSearch>(std::move(search))));
}

// The folder at `path` itself.
std::vector<std::string> itself(const std::string &path) { return {path}; }

// Whether a hwmon folder's `name` file reads as one of applesmc::kSmcHwmonNames.
bool namesTheSmc(const std::string &text) {
    for (const char *name : applesmc::kSmcHwmonNames)
        if (text == std::string(name) + "\n") return true;
    return false;
}

// The device folders of the hwmon class entries in `path` (hwmonN, in N's
// order) whose `name` is one of those: their `device` links, resolved.
std::vector<std::string> applesmcHwmonDevices(const std::string &path) {
    std::vector<std::string> entries;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(path, error)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("hwmon", 0) == 0) entries.push_back(name);
    }
    std::sort(entries.begin(), entries.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;  // hwmon2 before hwmon10
    });
    std::vector<std::string> devices;
    for (const std::string &entry : entries) {
        std::string name;
        if (sysfs::SysfsFile(path + "/" + entry + "/name", false).read(name) != KERN_SUCCESS) continue;
        if (!namesTheSmc(name)) continue;
        auto device = std::filesystem::canonical(path + "/" + entry + "/device", error);
        if (!error) devices.push_back(device.string());
    }
    return devices;
}

// Where the driver's folder may be, tried in this order; the first folder
// that holds the driver's files is the SMC.
struct Candidate {
    const char *path;
    std::vector<std::string> (*folders)(const std::string &path);
};
constexpr Candidate kCandidates[] = {
    {applesmc::kPlatformDriverFolder, itself},
    {applesmc::kAcpiDriverFolder, itself},
    // A driver registered with hwmon's channel tables (the 7.3 rewrite): the
    // fan and temperature files in the device's hwmon/hwmonN/, the key table
    // in the device folder; and macsmc_hwmon's folder, which has no key table.
    {applesmc::kHwmonClassFolder, applesmcHwmonDevices},
};

// The first folder of the candidates that holds the driver's files, or "".
std::string automaticFolder() {
    for (const Candidate &candidate : kCandidates)
        for (const std::string &folder : candidate.folders(candidate.path))
            if (applesmc::ApplesmcService::holdsDriverFiles(folder)) return folder;
    return {};
}

ServiceLookup automatic() {
    std::string folder = automaticFolder();
    if (folder.empty()) return none();
    return applesmc(folder, {"auto", automaticFolder});
}

ServiceLookup sysfs(const std::string &dir) {
    if (!isDirectory(dir)) {
        deviceDiagnostic("SMC_DEVICE=sysfs:" + dir + ": not a folder; no SMC");
        return none();
    }
    if (!applesmc::ApplesmcService::holdsDriverFiles(dir)) {
        deviceDiagnostic("SMC_DEVICE=sysfs:" + dir +
                         ": none of the applesmc driver's files (key_count, key_at_index*, fan1_input or temp1_input, "
                         "there or in hwmon/hwmonN/); no SMC");
        return none();
    }
    // Searched for again in `dir` alone.
    return withService(std::make_shared<applesmc::ApplesmcService>(dir));
}

ServiceLookup emulator(const std::string &path) {
    std::string error;
    auto service = EmulatedSmcService::load(path, error);
    if (!service) deviceDiagnostic(error);
    return withService(std::move(service));
}

// A device SMC_DEVICE may name: a value that is `prefix` itself or, for a
// prefix ending in ':', one that starts with it; `factory` gets the rest.
struct DeviceRow {
    const char *prefix;
    const char *usage;  // as the diagnostic for an unknown value lists it
    ServiceLookup (*factory)(const std::string &rest);
};
constexpr DeviceRow kDevices[] = {
    {"auto", "auto", [](const std::string &) { return automatic(); }},
    {"none", "none", [](const std::string &) { return none(); }},
    {"sysfs:", "sysfs:DIR", sysfs},
    {vocabulary::kEmulatorPrefix, "emulator:PATH", emulator},
};

// What the rest of `value` is when it names `row`'s device.
std::optional<std::string> argumentFor(const DeviceRow &row, const std::string &value) {
    std::string_view prefix = row.prefix;
    bool takesArgument = prefix.back() == ':';
    if (takesArgument ? value.rfind(prefix, 0) != 0 : value != prefix) return std::nullopt;
    return value.substr(prefix.size());
}

// "auto, none, sysfs:DIR or emulator:PATH"
std::string deviceUsages() {
    std::string text;
    const size_t count = std::size(kDevices);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += i + 1 == count ? " or " : ", ";
        text += kDevices[i].usage;
    }
    return text;
}

}  // namespace

ServiceLookup lookUpAppleSmc() {
    const char *setting = std::getenv(vocabulary::kDeviceVariable);
    std::string value = setting ? setting : "";
    if (value.empty()) return automatic();
    for (const DeviceRow &row : kDevices)
        if (auto rest = argumentFor(row, value)) return row.factory(*rest);
    deviceDiagnostic("SMC_DEVICE='" + value + "' is not a device (expected " + deviceUsages() + "); no SMC");
    return none();
}

}  // namespace orvex::platform
