// The platform statuses that the applesmc driver's errors become.
#pragma once

#include <IOKit/IOKitLib.h>

namespace orvex::platform::applesmc {

// Reads, opens and key selections: EIO (the SMC timed out) is an I/O error,
// EINVAL (no such key, index past the end) a bad argument, EACCES not privileged.
kern_return_t statusFromErrno(int error);

// Writes of fan files: EACCES/EPERM are not privileged, everything else a
// general error.
kern_return_t writeStatusFromErrno(int error);

// A file whose contents are not in the driver's format.
inline constexpr kern_return_t kMalformedFile = kIOReturnIOError;

}  // namespace orvex::platform::applesmc
