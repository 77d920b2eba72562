// The machines and kernel layouts on which whole programs are compared, the
// fake against the emulator on the same profile: one table for the smc
// program, the monitor and the controller bundle.
#pragma once

#include "fake_mount.h"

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
