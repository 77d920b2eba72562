// Where smc-doctor looks. Every path it reads is the system's own, taken
// under the folder SMC_DOCTOR_ROOT names ("/" when unset), so that a test
// lays a machine out in a scratch folder; systemctl is the program
// SMC_DOCTOR_SYSTEMCTL names, else "systemctl" from PATH.
#pragma once

#include <string>
#include <string_view>

namespace orvex::doctor {

struct Places {
    std::string root;       // "" for the system's own "/"
    std::string systemctl;  // a path or a name looked up in PATH

    // `path` (absolute, as the system has it) under the root.
    std::string at(std::string_view path) const { return root + std::string(path); }
    // A path under the root as the system has it: the root taken off.
    std::string shown(const std::string &path) const;
};

inline constexpr const char *kRootVariable = "SMC_DOCTOR_ROOT";
inline constexpr const char *kSystemctlVariable = "SMC_DOCTOR_SYSTEMCTL";

Places placesFromEnvironment();

}  // namespace orvex::doctor
