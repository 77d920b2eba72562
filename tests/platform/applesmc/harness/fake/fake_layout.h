// The kernels whose applesmc files the fake can serve, as a table: where the
// fan and temperature files are, what they are called and how they read
// and write the SMC's keys.
#pragma once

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
enum class Temperatures {
    sp78Signed,      // sp78 keys only, "%d" of 250 x (s16 >> 6)
    anyTypeUnsigned  // every T key, "%u" of b0 x 1000 + (b1 >> 6) x 250
};
enum class Numbers {
    kstrtoul,  // the driver's own files: '+' allowed
    kstrtol    // hwmon's channel files: a sign allowed, negatives refused
};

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
};

// The layout called `name`, or nullptr.
const FakeLayout *findLayout(const std::string &name);
std::vector<std::string> layoutNames();
const FakeLayout &defaultLayout();

}  // namespace orvex::test
