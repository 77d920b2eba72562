// Serves a SysfsTree through FUSE until SIGTERM, as sysfs serves a driver's
// files: owned by root with the driver's modes, checked by the kernel
// (default_permissions), a file without a store refused for writing even to
// root (EACCES), and every read reaching the tree (direct I/O).
//
// Beside the tree it serves the counter file "/.ops": reading gives
// "read|write NAME COUNT" lines, writing clears them; "/.opens", the same
// for opens ("open NAME COUNT"); "/.removal", which removes the tree's
// files and makes them again while programs hold them open (file_removal.h);
// and "/.hang": while it holds "1", every read of the tree's files waits (a
// driver call that does not return), until "0" is written or kLongestHang
// has passed.
#pragma once

#include "sysfs_extras.h"
#include "sysfs_tree.h"

#include <chrono>
#include <map>
#include <string>

namespace orvex::test {

struct ServeOptions {
    // A pause after each write of key_at_index, widening the window in which
    // another process can move the selection.
    std::chrono::microseconds slowSelect{0};
    // "/FILE" -> how long each read of it takes, as a driver stuck in a transaction.
    std::map<std::string, std::chrono::milliseconds> stalls;
    // The number of the device's hwmon folder in the tree ("/hwmon/hwmonN"),
    // which "/.removal" may serve under another.
    unsigned hwmon = kDefaultHwmon;
    // "/FILE" -> how long each write of it takes before it lands (counted
    // first), holding the writer inside the write meanwhile.
    std::map<std::string, std::chrono::milliseconds> writeStalls;

    // Takes --slow-select=MICROSECONDS, --stall=FILE:MILLISECONDS and
    // --stall-write=FILE:MILLISECONDS; false for any other argument.
    bool parse(const std::string &arg);
    static constexpr const char *kUsage = "[--slow-select=US] [--stall=FILE:MS] [--stall-write=FILE:MS]";
};

inline constexpr const char *kCounterFile = "/.ops";
inline constexpr const char *kOpenCounterFile = "/.opens";
inline constexpr const char *kHangFile = "/.hang";
inline constexpr std::chrono::seconds kLongestHang{30};

// fuse_main's status: 0, or 3 or 4 when FUSE could not be set up or mount.
int serveSysfs(SysfsTree &tree, const char *program, const std::string &mountpoint, const ServeOptions &options);

}  // namespace orvex::test
