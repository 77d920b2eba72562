// A driver's sysfs folder as a FUSE program serves it: nodes with modes,
// symbolic links, reads that run the driver's show and writes that run its store.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace orvex::test {

class SysfsTree {
public:
    virtual ~SysfsTree() = default;

    struct Node {
        bool directory;
        mode_t mode;
        std::string link = {};  // a symbolic link to this, when not empty
    };
    // Paths start with '/', relative to the mount point.
    virtual std::optional<Node> stat(const std::string &path) const = 0;
    virtual std::vector<std::string> list(const std::string &dir) const = 0;
    // 0 or an errno value; each call is one run of the driver's show or store.
    virtual int read(const std::string &path, std::string &out) = 0;
    virtual int write(const std::string &path, const std::string &text) = 0;
};

}  // namespace orvex::test
