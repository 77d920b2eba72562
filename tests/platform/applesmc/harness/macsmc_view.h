// What the device serves of an SMC behind the macsmc_hwmon driver, as a
// profile: the emulator running it answers as the device does on the fake
// of that driver for the original profile, so that whole programs compare.
//
// The driver has no key table, as root too, and only T, P, I and V keys and
// fans (macsmc_values.h), so the profile holds only these:
// - each T key of a type the driver reads as sp78 of the driver's m°C, each
//   P, I and V key as "flt " in W, A and V of its µW, mA and mV, truncated
//   as the driver's integers are (20.1875 V: 20187 mV, 20.187 V); a type
//   the driver cannot read fails its reads (EOPNOTSUPP);
// - FNum and each fan's F%dAc, F%dMn, F%dMx and F%dTg as fpe2 of the
//   driver's whole rpm; F%dID from byte 4 on where the machine has one;
//   F%dMd 0 where the target can be written (fan_control on and a mode key
//   or "FS! "): it reads what the connection wrote, 0 before;
// - no "FS! ", F%dSf or other key;
// - writes fail as not writable but for F%dTg and F%dMd where the target
//   can be written (without fan_control or a mode key its file is read-only).
// The profile's fault directives are not carried over.
#pragma once

#include <string>

namespace orvex::test {

// `profile` as the device on macsmc_hwmon shows it, the module parameter
// fan_control on or off at load; empty where `profile` does not parse.
std::string macsmcView(const std::string &profile, bool fanControl);

}  // namespace orvex::test
