// The lock our connections and processes take turns on the driver's one key
// selection with. It is a file of ours, not a driver file: any user may open
// (and so lock) key_at_index, but only root may open this one, so no other
// user can hold it and stall us. One per driver folder, named by the
// folder's device and inode so that every path to one folder shares it.
//
// Turns are served in the order asked for (files::lockExclusive's queue),
// within kWaitBound; only a holder stuck that long makes a turn busy. The
// file's first bytes, mapped into every process using it, say whether
// anybody waits: while nobody does, a turn is one flock and its release.
#pragma once

#include <IOKit/IOKitLib.h>

#include "unique_fd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace orvex::platform::applesmc {

class SelectionLock {
public:
    // Where the lock files live: a real folder owned by root, closed to others.
    static constexpr const char *kDefaultFolder = "/run/orvex-smc";
    // How long a turn waits for the others before it is busy.
    static constexpr std::chrono::milliseconds kWaitBound = std::chrono::seconds(3);

    SelectionLock() = default;
    SelectionLock(SelectionLock &&other) noexcept;
    SelectionLock &operator=(SelectionLock &&other) noexcept;
    ~SelectionLock();

    // Opens the lock file of driver folder `deviceDir` in `folder`, making the
    // folder (0700) and the file (0600) on first use. Refuses a folder that is
    // a link, not a folder, or not root's of mode 0700. A lock file that is
    // not root's of mode 0600 is replaced by one that is (made under another
    // name and renamed over it), so a lock held through the old one stalls
    // nobody. On failure returns its status with `problem` saying why, in one
    // line.
    static kern_return_t open(const std::string &deviceDir, const std::string &folder, SelectionLock &lock,
                              std::string &problem);
    // The lock file's path for `deviceDir` in `folder`; empty if `deviceDir` cannot be examined.
    static std::string pathFor(const std::string &deviceDir, const std::string &folder);

    // Takes the lock in turn: KERN_SUCCESS, kIOReturnBusy when others kept
    // it for kWaitBound (said once per process on standard error), else the
    // failure's status.
    kern_return_t lock() const;
    void unlock() const;

private:
    kern_return_t waitInTurn() const;

    files::UniqueFd fd_;
    std::string path_;
    uint32_t *waiting_ = nullptr;  // the file's mapped flag; null where it cannot be mapped
};

}  // namespace orvex::platform::applesmc
