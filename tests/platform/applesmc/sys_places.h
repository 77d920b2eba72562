// The /sys places the device's automatic search reads, hidden in a test
// behind a tmpfs each in a private mount namespace (of a forked child), so
// that the test fills them with stand-in folders.
#pragma once

#include <string>

namespace orvex::test {

// The places the search reads, each covered by a tmpfs.
inline constexpr const char *kSysPlaces[] = {"/sys/devices/platform", "/sys/bus/acpi/devices", "/sys/class/hwmon"};

// Moves this process into a new, private mount namespace; "" or what failed.
std::string privateMounts();

// Covers each of kSysPlaces with a tmpfs. Where a place is missing on this
// machine (sysfs takes no new folders), the tmpfs goes over the nearest folder
// above it that exists, and the place is made in it; shallow mounts first, so
// that none hides another. "" or what failed.
std::string coverPlaces();

}  // namespace orvex::test
