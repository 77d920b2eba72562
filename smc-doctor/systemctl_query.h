// What systemd says of a unit: `systemctl show` with the unit's load, file
// and active states, run with a time bound and its output bounded in size.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::doctor {

struct UnitState {
    std::string load;      // LoadState: "loaded", "not-found", ...
    std::string unitFile;  // UnitFileState: "enabled", "disabled", ...
    std::string active;    // ActiveState: "active", "inactive", "failed", ...

    bool installed() const { return load == "loaded"; }
    bool enabled() const { return unitFile == "enabled" || unitFile == "enabled-runtime"; }
    bool running() const { return active == "active" || active == "reloading" || active == "activating"; }
};

inline constexpr std::chrono::milliseconds kSystemctlBound{3000};
inline constexpr size_t kSystemctlOutputLimit = 4096;

// The states in `show`'s "Key=Value" lines; nothing unless LoadState is
// among them. Other lines, and values with control characters, are passed over.
std::optional<UnitState> parseUnitState(std::string_view text);

struct SystemctlAnswer {
    std::optional<UnitState> state;
    std::string problem;  // why there is no state: "systemctl is not there", "timed out after 3 s", ...
};

// Asks `systemctl` (a path, or a name looked up in PATH) for `unit`.
SystemctlAnswer askSystemctl(const std::string &systemctl, const std::string &unit,
                             std::chrono::milliseconds bound = kSystemctlBound);

}  // namespace orvex::doctor
