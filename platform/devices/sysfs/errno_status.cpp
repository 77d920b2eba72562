/*
 * Translates errno values into IOKit statuses, through a table for reads, opens and selections and
 * through a narrower rule for fan writes.
 */
#include "errno_status.h"

#include <cerrno>

namespace orvex::platform::sysfs {

namespace {

struct ErrnoStatus {
    int error;
    kern_return_t status;
};

// Every failure but a fan write's: reads, opens and key selections.
constexpr ErrnoStatus kErrnoStatuses[] = {
    {EIO, kIOReturnIOError},
    {EINVAL, kIOReturnBadArgument},
    {EACCES, kIOReturnNotPrivileged},
    {EPERM, kIOReturnNotPrivileged},
    {ENOENT, kIOReturnNotFound},
    {ENODEV, kIOReturnNoDevice},
    {ENXIO, kIOReturnNoDevice},
    {ETIMEDOUT, kIOReturnTimeout},
    {EBUSY, kIOReturnBusy},
    {EAGAIN, kIOReturnBusy},
    {ENOMEM, kIOReturnNoMemory},
    {EROFS, kIOReturnNotWritable},
    {EOPNOTSUPP, kIOReturnUnsupported},
};

}  // namespace

// An error without an entry becomes kIOReturnError, and so would 0, so callers test for success
// before they translate.
kern_return_t statusFromErrno(int error) {
    for (const auto &entry : kErrnoStatuses)
        if (entry.error == error) return entry.status;
    return kIOReturnError;
}

kern_return_t writeStatusFromErrno(int error) {
    return error == EACCES || error == EPERM ? kIOReturnNotPrivileged : kIOReturnError;
}

}  // namespace orvex::platform::sysfs
