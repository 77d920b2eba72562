// A driver whose files go away and come back carries on under the same
// connection, with no restart of the program: sysfs makes a driver's files
// anew at resume, and a reload of the module (modprobe -r applesmc;
// modprobe applesmc) removes its whole folder and makes it again, the hwmon
// folder perhaps under another number. The rule, in two steps:
//
//  1. A driver file that fails with ENODEV, ENOENT or ESTALE is opened again
//     once and the read or write retried (sysfs::SysfsFile).
//  2. Should that fail the same way, or a folder of the driver's files be
//     gone, the connection searches for the driver's folder again with the
//     search that found it first (the automatic search of device_select.cpp,
//     or SMC_DEVICE=sysfs:DIR's folder), opens itself anew there and makes
//     the call once more. Where nothing is found the call fails with the
//     status it failed with, and each later call searches first, so the
//     first call after the folder is back finds it.
//
// Any other failure (EIO, EINVAL, EACCES, ...) is the driver's own answer
// and is never retried. Standard error gets one line when the folder is
// lost and one when it is found again: once per process, whatever the
// number of connections and reads.
#pragma once

#include "../smc_device.h"

#include <functional>
#include <memory>
#include <string>

namespace orvex::platform::applesmc {

// How the driver's folder was found, to find it again.
struct DriverSearch {
    std::string name;                   // "auto" or "sysfs:DIR": one state per process for each
    std::function<std::string()> find;  // the driver's folder, or "" while there is none
};

// Opens a connection to the driver's folder `dir` (with its selection locks
// in `lockFolder`) that follows the rule above.
kern_return_t openReattaching(std::shared_ptr<const DriverSearch> search, const std::string &dir,
                              const std::string &lockFolder, std::unique_ptr<SmcSession> &session);

}  // namespace orvex::platform::applesmc
