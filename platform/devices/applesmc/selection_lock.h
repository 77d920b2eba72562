// The lock our connections and processes take turns on the driver's one key
// selection with. It is a file of ours, not a driver file: any user may open
// (and so lock) key_at_index, but only root may open this one, so no other
// user can hold it and stall us. One per driver folder, named by the
// folder's device and inode so that every path to one folder shares it. It
// is only ever tried (flock LOCK_NB), never waited for.
#pragma once

#include <IOKit/IOKitLib.h>

#include "unique_fd.h"

#include <string>

namespace orvex::platform::applesmc {

class SelectionLock {
public:
    // Where the lock files live: a real folder owned by root, closed to others.
    static constexpr const char *kDefaultFolder = "/run/orvex-smc";

    // Opens the lock file of driver folder `deviceDir` in `folder`, making the
    // folder (0700) and the file (0600) on first use. Refuses a folder that is
    // a link, not a folder, not root's or writable by group or others. On
    // failure returns its status with `problem` saying why, in one line.
    static kern_return_t open(const std::string &deviceDir, const std::string &folder, SelectionLock &lock,
                              std::string &problem);
    // The lock file's path for `deviceDir` in `folder`; empty if `deviceDir` cannot be examined.
    static std::string pathFor(const std::string &deviceDir, const std::string &folder);

    // Takes the lock if nobody holds it: KERN_SUCCESS, kIOReturnBusy while
    // another open file holds it, else the failure's status.
    kern_return_t tryLock() const;
    void unlock() const;

private:
    files::UniqueFd fd_;
};

}  // namespace orvex::platform::applesmc
