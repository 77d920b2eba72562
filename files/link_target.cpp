#include "link_target.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace orvex::files {

namespace {

constexpr int kMaxLinks = 40;  // the kernel's own limit (ELOOP)

LinkTarget failed(const std::string &path, int error) {
    LinkTarget target;
    target.error = "cannot use " + path + ": " + std::strerror(error);
    return target;
}

}  // namespace

std::string folderOf(const std::string &path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

std::string nameIn(const std::string &path) { return std::filesystem::path(path).filename().string(); }

LinkTarget followLinks(const std::string &path) {
    namespace fs = std::filesystem;
    if (nameIn(path).empty()) return failed(path, EISDIR);
    LinkTarget target;
    target.path = path;
    for (int links = 0;; ++links) {
        if (::lstat(target.path.c_str(), &target.status) != 0) {
            if (errno != ENOENT) return failed(path, errno);
            target.exists = false;
            target.status = {};
            return target;
        }
        target.exists = true;
        if (!S_ISLNK(target.status.st_mode)) return target;
        if (links == kMaxLinks) return failed(path, ELOOP);
        std::error_code ec;
        fs::path next = fs::read_symlink(target.path, ec);
        if (ec) return failed(path, ec.value());
        if (next.is_relative()) next = fs::path(target.path).parent_path() / next;
        target.path = next.string();
        if (nameIn(target.path).empty()) return failed(path, EISDIR);
    }
}

}  // namespace orvex::files
