// Where the driver's fan and temperature files are and what they are
// called, as the layout found for a driver folder (driver_layout.h) says.
#pragma once

#include "driver_layout.h"
#include "fan_key_name.h"
#include "fixed_keys.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace orvex::platform::applesmc {

// The fan files behind the SMC's per-fan speed keys F{i}xx (fan i is fanN, N = i + 1).
struct FanKeyFile {
    const char *suffix;  // the key's last two characters (fan_key_name.h)
    FanFile file;
};
inline constexpr FanKeyFile kFanKeyFiles[] = {
    {smc::kFanActual, FanFile::input}, {smc::kFanMinimum, FanFile::min},   {smc::kFanMaximum, FanFile::max},
    {smc::kFanSafe, FanFile::safe},    {smc::kFanTarget, FanFile::output},
};

// The fan of a fan key F{i}xx (smc::fanKeyCode): the fan of a key whose
// first character is 'F' and second a digit, else nothing.
std::optional<unsigned> fanIndexOfKey(uint32_t code);
const FanKeyFile *fanKeyFile(uint32_t code);

class FanLayout {
public:
    // The first layout of kDriverLayouts whose sensor folder, in or beneath
    // `deviceDir`, holds fan1_input or temp1_input; none if no layout's does.
    static FanLayout find(const std::string &deviceDir);

    bool present() const { return row_ != nullptr; }
    const DriverLayout &row() const { return *row_; }
    // The file of fan `fan` (from 1).
    std::string fanPath(unsigned fan, FanFile file) const;
    std::string tempPath(unsigned sensor, bool label) const;
    // A file `name` in the folder of the fan and temperature files.
    std::string sensorPath(const std::string &name) const { return dir_ + "/" + name; }
    // The names of the files in the folder of the fan and temperature files:
    // one listing, no file read.
    std::set<std::string> fileNames() const;
    // Fans numbered from 1 without a gap; none, and the folder noted lost
    // (sysfs::LostFileWatch), where the folder is gone.
    unsigned fanCount() const;

    // Whether the driver takes a write of `file`; never without fan files.
    bool takesWrites(FanFile file) const;
    // What to write to a manual-control file to turn manual control on or off.
    const char *manualText(bool on) const { return on ? row_->manualOn : row_->manualOff; }
    // Reads a manual-control file's text: "1" is manual, "0" (fanN_manual) or
    // "2" (pwmN_enable) automatic.
    static std::optional<bool> parseManual(const std::string &text);

private:
    std::string dir_;
    const DriverLayout *row_ = nullptr;
};

}  // namespace orvex::platform::applesmc
