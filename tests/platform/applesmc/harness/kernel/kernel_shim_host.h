// What the program hosting the driver sees of the kernel stand-in: the SMC
// it puts behind the ports, the machine's DMI strings, and the files and
// folders the driver created.
#pragma once

#include "linux_headers/kernel_shim.h"
#include "port_smc.h"

#include <optional>
#include <string>
#include <vector>

namespace orvex::test::kernel {

struct Dmi {
    std::string boardVendor = "Apple Inc.";
    std::string productName = "MacBookPro11,1";
};

// Must be called before the driver's init. With `realTiming` the driver's
// delays take as long as in the kernel; without, a thousandth as long.
void attach(PortSmc &smc, const Dmi &dmi, bool realTiming);

// Background traffic, after the driver's init and stopped before its exit:
// a thread that polls the accelerometer, reads the light sensor and sets
// the keyboard backlight through the driver, as a running machine does.
void startTraffic();
void stopTraffic();

struct Attribute {
    std::string name;
    mode_t mode;
    device_attribute *attribute;
};
// The device folder's files, in the order the driver created them.
std::vector<Attribute> attributes();
// The device folder's file called `name`, if the driver created it.
std::optional<Attribute> attribute(const std::string &name);
// "hwmon3" (the number as sysfs_extras.h has the system give it) once the
// driver registered with hwmon, else "".
std::string hwmonName();

}  // namespace orvex::test::kernel
