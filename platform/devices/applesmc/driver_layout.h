// The kernels' layouts of the applesmc driver's fan and temperature files,
// one row each. A new kernel layout is a row here, with its facts in the
// fake's table (tests/platform/applesmc/harness/fake/fake_layout.h) to test it on.
#pragma once

#include <array>

namespace orvex::platform::applesmc {

enum class FanFile { input, min, max, safe, output, manual, label };

struct DriverLayout {
    const char *name;  // for tests and diagnostics
    // Where the fan and temperature files are: in the driver's folder itself
    // (nullptr), or in the first hwmon/hwmonN beneath it that holds them and
    // whose `name` file reads this (or that has no `name` file).
    const char *hwmonName;
    const char *targetFile;  // the file of F{i}Tg, "%u" standing for the fan (from 1)
    const char *manualFile;  // the fan's manual-control file; nullptr: there is none
    const char *manualOn;    // what the manual-control file reads and takes for manual control
    const char *manualOff;   // and for the SMC's own
    // F{i}Md goes through the manual-control file (the T2 patch set maps the
    // file onto that key where it exists); else that file is the fan's
    // "FS! " bit only.
    bool modeKeyThroughManualFile;
    // A fan without F{i}ID is labelled "Fan i" (i from 0) by the driver itself.
    bool labelsFansWithoutId;
    // The fan files the driver takes a write for.
    std::array<FanFile, 3> writableFiles;
    // The driver sets only targets (no manual-control file): a write of the
    // target puts the fan in manual mode and 0 gives it back, so a
    // manual-mode write (F{i}Md or "FS! ") of 1 is taken with nothing
    // written and of 0 writes 0 to the target file.
    bool setsOnlyTargets = false;
    // Power, current and voltage files (powerN_, currN_, inN_) labelled
    // with their SMC keys beside the temperatures.
    bool labelsEveryKind = false;
};

inline constexpr DriverLayout kDriverLayouts[] = {
    // Mainline's platform driver, the T2 patch set's ACPI driver and 2.6.37
    // to 3.x: every file in the driver's folder.
    {"driver folder",
     nullptr,
     "fan%u_output",
     "fan%u_manual",
     "1",
     "0",
     true,
     false,
     {FanFile::min, FanFile::output, FanFile::manual}},
    // 7.3's conversion to hwmon's channel tables.
    {"hwmon channels",
     "applesmc",
     "fan%u_target",
     "pwm%u_enable",
     "1",
     "2",
     false,
     true,
     {FanFile::min, FanFile::output, FanFile::manual}},
    // The T2 patch set's port of the SMC core of Apple's ARM machines: no key
    // table, every T, P, I and V key a file labelled with the key, the
    // target writable only where its module parameter fan_control was on.
    {"macsmc hwmon",
     "macsmc_hwmon",
     "fan%u_target",
     nullptr,
     nullptr,
     nullptr,
     false,
     true,
     {FanFile::output, FanFile::manual, FanFile::manual},
     true,
     true},
};

}  // namespace orvex::platform::applesmc
