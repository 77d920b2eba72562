#include "profile_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "device_setting.h"
#include "link_target.h"

namespace orvex::fand {

std::string unwritableProfileFolder() {
    const char *setting = std::getenv(vocabulary::kDeviceVariable);
    const std::string_view value = setting ? setting : "";
    const std::string_view prefix = vocabulary::kEmulatorPrefix;
    if (value.rfind(prefix, 0) != 0) return {};
    const std::string profile(value.substr(prefix.size()));
    // The folder of the file the emulator replaces, links followed; a path
    // that cannot be followed is the emulator's to report when it loads.
    files::LinkTarget target = files::followLinks(profile);
    if (!target.error.empty()) return {};
    const std::string folder = files::folderOf(target.path);
    if (::access(folder.c_str(), W_OK) == 0) return {};
    const int error = errno;
    return "the emulated SMC's profile " + profile + " is in a folder smc-fand cannot write, " + folder + " (" +
           std::strerror(error) + "): fan writes are stored there; under systemd, add ReadWritePaths=" + folder +
           " to the unit's drop-in (smc-fand(8))";
}

}  // namespace orvex::fand
