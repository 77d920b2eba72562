/*
 * Sets up folders and links with a chosen owner for tests, stopping at the first system call that
 * fails and returning its name, path and errno text.
 */
#include "planted_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvex::test {

namespace {

std::string failed(const char *call, const std::filesystem::path &path) {
    return std::string(call) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::string makeFolder(const std::filesystem::path &path, mode_t mode, uid_t owner) {
    if (::mkdir(path.c_str(), 0700) != 0) return failed("mkdir", path);
    if (::chown(path.c_str(), owner, owner) != 0) return failed("chown", path);
    // The umask cuts the mode given to mkdir but not this one, so 01777 arrives whole.
    if (::chmod(path.c_str(), mode) != 0) return failed("chmod", path);
    return {};
}

std::string plantLink(const std::filesystem::path &target, const std::filesystem::path &link, uid_t owner) {
    if (::symlink(target.c_str(), link.c_str()) != 0) return failed("symlink", link);
    // Plain chown would follow the link and change the target's owner instead.
    if (::lchown(link.c_str(), owner, owner) != 0) return failed("lchown", link);
    return {};
}

}  // namespace orvex::test
