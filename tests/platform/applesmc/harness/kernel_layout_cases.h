// The machines and kernel layouts on which whole programs are compared, the
// fake against the emulator on the same profile (or, for a driver without a
// key table, on what that driver shows of it): one table for the smc
// program, the monitor, the controller bundle and the fan daemon.
#pragma once

#include "fake/fake_layout.h"
#include "fake_mount.h"
#include "macsmc_view.h"

#include <ostream>
#include <string>
#include <vector>

namespace orvex::test {

struct Machine {
    const char *name;            // for test names
    const char *profile;         // in profiles/
    const char *fanKey;          // a fan speed key
    const char *temperatureKey;  // an sp78 key at quarter degrees
    const char *newTarget;       // a whole rpm for F1Tg, as the machine stores speeds
    const char *newTargetRead;   // smc -r -k F1Tg's line once they are written
    bool modeKeys;               // F%dMd per fan
};

// fpe2 fans with F%dID and "FS! ".
inline constexpr Machine kPreT2Laptop{
    "PreT2", "macbookpro-2fan.txt", "F1Ac", "TC0D", "0fa0", "  F1Tg  [fpe2]  1000 (bytes 0f a0)\n", false};
// "flt " fans with F%dMd, no F%dID, no "FS! ".
inline constexpr Machine kT2Laptop{
    "T2", "macbookpro-t2.txt", "F0Ac", "TC0P", "00401c45", "  F1Tg  [flt ]  2500.00 (bytes 00 40 1c 45)\n", true};

struct LayoutCase {
    const Machine *machine;
    const char *layout;  // the fake's --layout, or "kernel" for the kernel's own driver
    // The kernel's fan files refuse this machine's 4-byte fan keys (EINVAL)
    // and it has no "FS! ": the fans exist only in the key table, as root.
    bool fanFilesFail;
    Driver driver = Driver::fake;

    std::vector<std::string> fakeOptions() const {
        if (driver == Driver::kernel) return {};
        return {std::string("--layout=") + layout};
    }
    bool layout73() const { return std::string(layout) == "7.3"; }

    // macsmc_hwmon, which shows no key table and its values in its own units.
    bool macsmc() const {
        const FakeLayout *row = driver == Driver::fake ? findLayout(layout) : nullptr;
        return row && row->driver == DriverKind::macsmc;
    }
    // The profile the emulator runs to answer as the device does, as root, on
    // this row's driver serving `profile`: the same one where the driver has
    // a key table, else what macsmc_hwmon shows of it (macsmc_view.h).
    std::string emulatedProfile(const std::string &profile) const {
        return macsmc() ? macsmcView(profile, findLayout(layout)->fanControl) : profile;
    }
    // Whether the driver takes fan targets: not macsmc_hwmon's with its
    // module parameter fan_control off, whose target files are read-only.
    bool fanControl() const { return !macsmc() || findLayout(layout)->fanControl; }
    // Whether a later connection reads F%dMd as written: on macsmc_hwmon,
    // which shows no mode, it reads what its own connection wrote, 0 before.
    bool modeReadsBack() const { return !macsmc(); }
    // F1Tg's new target and its read-back: the machine's own, or on
    // macsmc_hwmon 2500 rpm in fpe2, as its fan keys show, within both
    // machines' bounds (it refuses a target outside them).
    const char *newTarget() const { return macsmc() ? "2710" : machine->newTarget; }
    const char *newTargetRead() const {
        return macsmc() ? "  F1Tg  [fpe2]  2500 (bytes 27 10)\n" : machine->newTargetRead;
    }
};

inline const LayoutCase kLayoutCases[] = {
    {&kPreT2Laptop, "mainline", false},
    {&kPreT2Laptop, "t2", false},
    {&kPreT2Laptop, "7.3", false},
    // 2.6.37 to 3.x: temperatures unsigned for every T key, then sp78 only, then the index array.
    {&kPreT2Laptop, "3.x-unsigned", false},
    {&kPreT2Laptop, "3.x-sp78", false},
    {&kPreT2Laptop, "3.x-index", false},
    {&kT2Laptop, "t2", false},
    {&kT2Laptop, "mainline-on-t2", true},
    // The rewrite keeps mainline's 2-byte fan rule and the "FS! " bit.
    {&kT2Laptop, "7.3", true},
    // macsmc_hwmon, its module parameter fan_control on and off; the pre-T2
    // machine has what it needs too (fan keys it reads, "FS! " for control).
    {&kT2Laptop, "macsmc", false},
    {&kT2Laptop, "macsmc-fan-control-off", false},
    {&kPreT2Laptop, "macsmc", false},
    // The kernel's own mainline driver, run in user space (applesmc_kernel).
    {&kPreT2Laptop, "kernel", false, Driver::kernel},
    {&kT2Laptop, "kernel", true, Driver::kernel},
};

// What the view without root says, once per process, where fanFilesFail.
inline constexpr const char *kUndecodableFansNote =
    "AppleSMC stand-in: applesmc: fan1_input: this kernel's driver cannot decode this machine's fan values; the key "
    "table can, as root\n";

// "T2_mainline_on_t2": a test name from the machine and layout.
inline std::string layoutCaseName(const LayoutCase &c) {
    std::string name = std::string(c.machine->name) + "_" + c.layout;
    for (char &ch : name)
        if (ch == '-' || ch == '.') ch = '_';
    return name;
}

inline void PrintTo(const LayoutCase &c, std::ostream *os) { *os << layoutCaseName(c); }

}  // namespace orvex::test
