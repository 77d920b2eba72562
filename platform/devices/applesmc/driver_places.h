// Where the kernel puts the SMC driver's folder, in the order the automatic
// search tries them, and the names of the hwmon folders whose device is the
// SMC. The stand-in's search (device_select.cpp) and smc-doctor read these.
#pragma once

namespace orvex::platform::applesmc {

// The platform driver (mainline, 2.6.37 to 3.x, 7.3).
inline constexpr const char *kPlatformDriverFolder = "/sys/devices/platform/applesmc.768";
// The T2 patch set's ACPI driver. Other Macs have this ACPI device too,
// without the driver's files: it is then passed over.
inline constexpr const char *kAcpiDriverFolder = "/sys/bus/acpi/devices/APP0001:00";
// hwmon's class folder: a driver registered with hwmon's channel tables (the
// 7.3 rewrite) and macsmc_hwmon are found through its entries' `name`s.
inline constexpr const char *kHwmonClassFolder = "/sys/class/hwmon";
// Those `name`s: the applesmc driver's (7.3) and macsmc_hwmon's (the T2
// patch set's port of the SMC core of Apple's ARM machines).
inline constexpr const char *kSmcHwmonNames[] = {"applesmc", "macsmc_hwmon"};

}  // namespace orvex::platform::applesmc
