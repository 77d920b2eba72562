// The kernels whose applesmc files the fake can serve, as a table: where the
// fan and temperature files are, what they are called and how they read
// and write the SMC's keys.
#pragma once

#include "fan_key_name.h"

#include <string>
#include <vector>

namespace orvex::test {

enum class FanSpeeds {
    fpe2,        // 2-byte fpe2 keys only
    floatOrFpe2  // "flt " keys as little-endian singles, other keys fpe2 (the T2 patch set)
};
enum class ManualControl {
    manualBit,     // fanN_manual: bit N-1 of "FS! "
    modeKeyOrBit,  // fanN_manual: F{N-1}Md's byte where it exists, else the bit
    pwmEnable      // pwmN_enable: 1 for the bit set, 2 for clear
};
enum class FanLabels {
    idKey,             // F{N-1}ID bytes 4..15 at each read; EINVAL unless 16 bytes
    idKeyAtLoadOrName  // read once at load; "Fan N" (N from 0) without a 16-byte F{N-1}ID
};
// The temperature files are those of the T keys, from the first key
// starting with 'T' to the first starting with 'U'.
enum class Temperatures {
    // The index array: files only for the sp78 keys learnt at load, numbered
    // densely; "%d" of 250 x (s16 >> 6), EINVAL unless the key is 2 bytes.
    sp78Signed,
    // A file per T key, numbered by its position in the table (a key the
    // driver cannot learn keeps its number and its files fail); "%u" of
    // b0 x 1000 + (b1 >> 6) x 250, b0 x 4000 for a one-byte key, EINVAL for other lengths.
    everyKeyUnsigned,
    // Files as everyKeyUnsigned; EINVAL unless the key is 2-byte sp78, read as sp78Signed.
    everyKeySp78Signed
};
enum class Numbers {
    kstrtoul,      // the driver's own files: '+' allowed
    kstrtol,       // hwmon's channel files: a sign allowed, negatives refused
    simpleStrtoul  // the leading digits, whatever follows ("1000x" is 1000, "abc" 0); speeds above 0x4000 refused
};

// Which driver's files: applesmc's (key table, fan and temperature files) or
// macsmc_hwmon's (hwmon files only, labelled with the SMC keys).
enum class DriverKind { applesmc, macsmc };

struct FakeLayout {
    const char *name;
    // Fan and temperature files: "/" (the device folder) or "/hwmon/" (the
    // hwmon/hwmonN/ folder the device registered, with its own `name`).
    const char *sensorDir;
    const char *targetFile;  // fanN_<this> for F{N-1}Tg
    bool writableInput;      // fanN_input is 0644 and stores F{N-1}Ac
    FanSpeeds speeds;
    ManualControl manual;
    FanLabels labels;
    Temperatures temperatures;
    Numbers numbers;
    bool batteryChargeLimit;  // battery_charge_limit for the key BCLM
    bool acpiDevice = false;  // the ACPI device APP0001:00 (hid, path, status), else the platform device

    // Where a kernel differs from the others in its fans (2.6.37 to 3.x):
    // how many of FNum's fans get files, and whether it loads without FNum
    // (then with no fan files) where the others give up.
    unsigned maxFans = smc::kMaxFans;
    bool loadsWithoutFanCount = false;

    DriverKind driver = DriverKind::applesmc;
    bool fanControl = false;  // macsmc_hwmon's module parameter fan_control at load
};

// The layout called `name`, or nullptr.
const FakeLayout *findLayout(const std::string &name);
std::vector<std::string> layoutNames();
const FakeLayout &defaultLayout();

}  // namespace orvex::test
