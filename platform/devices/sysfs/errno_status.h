// The platform statuses that the errors of a driver's sysfs files become.
#pragma once

#include <IOKit/IOKitLib.h>

namespace orvex::platform::sysfs {

// Reads, opens and key selections: EIO (the SMC timed out) is an I/O error,
// EINVAL (no such key, index past the end) a bad argument, EACCES not privileged.
kern_return_t statusFromErrno(int error);

// Writes of fan files: EACCES/EPERM are not privileged, everything else a
// general error.
kern_return_t writeStatusFromErrno(int error);

// A file whose contents are not in its driver's format.
inline constexpr kern_return_t kMalformedFile = kIOReturnIOError;

}  // namespace orvex::platform::sysfs
