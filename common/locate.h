// Where the monitor and the fan daemon find the controller bundle and the
// sensor catalog when the command line names none: beside the program in
// the build tree; else, installed, the administrator's copy in the
// configuration folder (the catalog's, /etc/orvex-smc/sensors.toml), then
// the shipped one relative to the program's folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvex::common {

enum class Resource { bundle, catalog };

// The configuration folder of an installation (SMC_CONFIG_DIR, from the build).
std::filesystem::path configDir();

// The places looked at, in order, for a program living in `programDir`
// with the configuration in `configDir`.
std::vector<std::filesystem::path> candidatePaths(Resource resource, const std::filesystem::path &programDir,
                                                  const std::filesystem::path &configDir);

// The folder of the running program (from /proc/self/exe).
std::filesystem::path programDir();

struct Located {
    std::filesystem::path path;  // empty when none exists
    std::string error;           // then: which places were looked at
};

// `given` (made absolute) when not empty, else the first candidate that
// exists, for the running program and the installation's configuration.
Located locate(Resource resource, const std::string &given);
// The same for a program in `programDir` and the configuration in `configDir`.
Located locate(Resource resource, const std::string &given, const std::filesystem::path &programDir,
               const std::filesystem::path &configDir);

}  // namespace orvex::common
