// Where the driver's fan and temperature files are, and what they are called:
// in the device folder itself, or (newer kernels) in hwmon/hwmonN/ with
// fanN_target for fanN_output and pwmN_enable (1 manual, 2 auto) for fanN_manual.
#pragma once

#include "fan_key_name.h"
#include "fixed_keys.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace orvex::platform::applesmc {

enum class FanFile { input, min, max, safe, output, manual, label };

// The fan files behind the SMC's per-fan keys F{i}xx (fan i is fanN, N = i + 1).
struct FanKeyFile {
    const char *suffix;  // the key's last two characters (fan_key_name.h)
    FanFile file;
    bool writable;  // the driver takes a new rpm for it
};
inline constexpr FanKeyFile kFanKeyFiles[] = {
    {smc::kFanActual, FanFile::input, false}, {smc::kFanMinimum, FanFile::min, true},
    {smc::kFanMaximum, FanFile::max, false},  {smc::kFanSafe, FanFile::safe, false},
    {smc::kFanTarget, FanFile::output, true},
};

// The fan of a fan key F{i}xx (smc::fanKeyCode): the fan of a key whose
// first character is 'F' and second a digit, else nothing.
std::optional<unsigned> fanIndexOfKey(uint32_t code);
const FanKeyFile *fanKeyFile(uint32_t code);

class FanLayout {
public:
    // Looks in `deviceDir` and then in `deviceDir`/hwmon/hwmon*/ for fan1_input or temp1_input.
    static FanLayout find(const std::string &deviceDir);

    bool present() const { return !dir_.empty(); }
    // The file of fan `fan` (from 1) under whichever of its two names exists.
    std::string fanPath(unsigned fan, FanFile file) const;
    std::string tempPath(unsigned sensor, bool label) const;
    // The names of the files in the folder of the fan and temperature files:
    // one listing, no file read.
    std::set<std::string> fileNames() const;
    // Fans numbered from 1 without a gap.
    unsigned fanCount() const;

    // Whether the files are in hwmon/hwmonN/, where the driver labels a fan
    // without F{i}ID "Fan i" itself.
    bool namesFansWithoutId() const { return hwmon_; }

    // Whether fan `fan`'s manual-control file is pwmN_enable (the hwmon layout).
    bool manualIsPwmEnable(unsigned fan) const;
    // What to write to fan `fan`'s manual-control file to turn manual control on or off.
    const char *manualText(unsigned fan, bool on) const;
    // Reads that file's text: "1" is manual, "0" (fanN_manual) or "2" (pwmN_enable) automatic.
    static std::optional<bool> parseManual(const std::string &text);

private:
    std::string dir_;
    bool hwmon_ = false;
};

}  // namespace orvex::platform::applesmc
