// A driver's files removed and made again while programs hold them open, as
// sysfs does at resume and when the module is reloaded, and the hwmon folder
// coming back under another number. The FUSE server takes these commands
// through its control file "/.removal", one command a write:
//
//   recreate PATH      PATH (a file, or a folder with everything in it) is
//                      removed and made again at once
//   remove PATH        PATH is removed; "/" removes every file and folder of
//                      the mount (the mount point itself stays, empty)
//   restore [N]        everything removed is made again, the device's hwmon
//                      folder now hwmon/hwmonN/ when N is given
//   stale ERRNO        what a handle opened before a removal gets on read
//                      and write: ENODEV (the default, as sysfs's kernfs
//                      answers), ESTALE, ENOENT, EIO or EINVAL
//
// A removed path is missing (ENOENT to new opens, absent from listings); a
// handle opened before a removal of it or of a folder above it keeps
// failing with the stale errno even once the path is made again, since the
// file made again is another file. Paths start with '/'.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvex::test {

inline constexpr const char *kRemovalFile = "/.removal";

class FileRemoval {
public:
    // `hwmon`: the number of the hwmon folder the tree itself serves.
    explicit FileRemoval(unsigned hwmon) : treeHwmon_(hwmon), servedHwmon_(hwmon) {}

    // 0, or EINVAL for a command it does not know.
    int command(const std::string &text);

    // The tree's path of served `path`; nothing where it is removed or no such path is served.
    std::optional<std::string> treePath(const std::string &path) const;
    // The served names in `dir` from the tree's `names` in it.
    std::vector<std::string> served(const std::string &dir, std::vector<std::string> names) const;
    // Changes whenever `path` or a folder above it is removed: a handle
    // records it at open, and a different one at a read makes it stale.
    uint64_t generation(const std::string &path) const;
    int staleError() const;

private:
    bool removed(const std::string &path) const;  // lock_ held

    mutable std::mutex lock_;
    const unsigned treeHwmon_;
    unsigned servedHwmon_;
    std::set<std::string> removed_;
    std::map<std::string, uint64_t> removals_;  // path -> times removed
    int staleError_ = ENODEV;
};

}  // namespace orvex::test
