/*
 * Gives the calling process its own mount table, then lays tmpfs mounts over the kSysPlaces
 * folders. privateMounts must succeed before coverPlaces runs, or the mounts would hide the
 * machine's real /sys folders from other processes.
 */
#include "sys_places.h"

#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace orvex::test {

std::string privateMounts() {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    // The new namespace inherits shared propagation, so without this later mounts could spread
    // back to the old one.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making / private: ") + std::strerror(errno);
    return "";
}

std::string coverPlaces() {
    struct Cover {
        fs::path place, mountPoint;
    };
    std::vector<Cover> covers;
    for (const char *place : kSysPlaces) {
        fs::path at = place;
        std::error_code error;
        while (!fs::is_directory(at, error) && at.has_parent_path() && at != at.root_path()) at = at.parent_path();
        covers.push_back({place, at});
    }
    std::sort(covers.begin(), covers.end(), [](const Cover &a, const Cover &b) {
        return a.mountPoint.string().size() < b.mountPoint.string().size();
    });
    std::vector<fs::path> mounted;
    for (const Cover &c : covers) {
        // With an empty /sys all three places climb to /sys: the first mounts there, the others
        // compare as "." and skip a second mount that would hide the folders already made.
        bool covered = std::any_of(mounted.begin(), mounted.end(), [&](const fs::path &m) {
            auto rel = c.mountPoint.lexically_relative(m);
            return !rel.empty() && *rel.begin() != "..";
        });
        if (!covered) {
            if (mount("tmpfs", c.mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
                return "mount tmpfs on " + c.mountPoint.string() + ": " + std::strerror(errno);
            mounted.push_back(c.mountPoint);
        }
        fs::create_directories(c.place);
    }
    return "";
}

}  // namespace orvex::test
