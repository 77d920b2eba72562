// Serves a SysfsTree through FUSE until SIGTERM, as sysfs serves a driver's
// files: owned by root with the driver's modes, checked by the kernel
// (default_permissions), a file without a store refused for writing even to
// root (EACCES), and every read reaching the tree (direct I/O).
//
// Beside the tree it serves the counter file "/.ops": reading gives
// "read|write NAME COUNT" lines, writing clears them.
#pragma once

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
    // "/FILE" -> how long each write of it takes before it lands (counted
    // first), holding the writer inside the write meanwhile.
    std::map<std::string, std::chrono::milliseconds> writeStalls;

    // Takes --slow-select=MICROSECONDS, --stall=FILE:MILLISECONDS and
    // --stall-write=FILE:MILLISECONDS; false for any other argument.
    bool parse(const std::string &arg);
    static constexpr const char *kUsage = "[--slow-select=US] [--stall=FILE:MS] [--stall-write=FILE:MS]";
};

inline constexpr const char *kCounterFile = "/.ops";

// fuse_main's status: 0, or 3 or 4 when FUSE could not be set up or mount.
int serveSysfs(SysfsTree &tree, const char *program, const std::string &mountpoint, const ServeOptions &options);

}  // namespace orvex::test
