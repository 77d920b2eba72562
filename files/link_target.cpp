#include "link_target.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>

#include "followable_link.h"

namespace orvex::files {

namespace {

constexpr int kMaxLinks = 40;  // the kernel's own limit (ELOOP)

LinkTarget failed(const std::string &path, int error) {
    LinkTarget target;
    target.error = "cannot use " + path + ": " + std::strerror(error);
    return target;
}

LinkTarget refused(const std::string &link, const std::string &given) {
    LinkTarget target;
    target.error = linkRefusal(link, given);
    return target;
}

// The names of `path` in order, without the empty ones that repeated or
// trailing slashes make.
std::deque<std::string> namesOf(const std::string &path) {
    std::deque<std::string> names;
    for (size_t start = 0; start <= path.size();) {
        size_t end = std::min(path.find('/', start), path.size());
        if (end > start) names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// A walked path: "/" or "" (the working folder) to begin with, never a link
// in it, so ".." is simply its last name taken away.
std::string joined(const std::string &walked, const std::string &name) {
    if (walked.empty()) return name;
    return walked == "/" ? "/" + name : walked + "/" + name;
}

std::string parentOf(const std::string &walked) {
    if (walked == "/") return walked;
    size_t slash = walked.rfind('/');
    std::string last = slash == std::string::npos ? walked : walked.substr(slash + 1);
    if (walked.empty() || last == "..") return joined(walked, "..");
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : walked.substr(0, slash);
}

enum class LastName { follow, keep };

// Walks `given` name by name, as the kernel resolves a path, reading each
// link and following it only as followable_link.h allows, so that no link in
// the way goes unchecked. The result names no link but, with
// LastName::keep, perhaps its last name.
LinkTarget walk(const std::string &given, LastName last) {
    namespace fs = std::filesystem;
    const uid_t follower = ::geteuid();
    std::string walked = given.starts_with('/') ? "/" : "";
    std::deque<std::string> pending = namesOf(given);
    LinkTarget target;
    for (int links = 0; !pending.empty();) {
        std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            walked = parentOf(walked);
            continue;
        }
        std::string here = joined(walked, name);
        struct stat st {};
        if (::lstat(here.c_str(), &st) != 0) {
            if (errno != ENOENT) return failed(given, errno);
            // Missing: no error, the path is where a new file would go.
            for (const std::string &rest : pending) here = joined(here, rest);
            target.path = here;
            return target;
        }
        if (!S_ISLNK(st.st_mode) || (pending.empty() && last == LastName::keep)) {
            if (!pending.empty() && !S_ISDIR(st.st_mode)) return failed(given, ENOTDIR);
            walked = here;
            if (pending.empty()) {
                target.path = here;
                target.exists = true;
                target.status = st;
                return target;
            }
            continue;
        }
        if (++links > kMaxLinks) return failed(given, ELOOP);
        struct stat folder {};
        if (::stat(walked.empty() ? "." : walked.c_str(), &folder) != 0) return failed(given, errno);
        if (!mayFollowLink(st, folder, follower)) return refused(here, given);
        std::error_code ec;
        std::string text = fs::read_symlink(here, ec).string();
        if (ec) return failed(given, ec.value());
        if (pending.empty() && last == LastName::follow && fs::path(text).filename().empty())
            return failed(given, EISDIR);
        if (text.starts_with('/')) walked = "/";
        std::deque<std::string> names = namesOf(text);
        pending.insert(pending.begin(), names.begin(), names.end());
    }
    // Ended on ".", ".." or "/": the folder walked to.
    target.path = walked.empty() ? "." : walked;
    target.exists = ::lstat(target.path.c_str(), &target.status) == 0;
    if (!target.exists && errno != ENOENT) return failed(given, errno);
    return target;
}

}  // namespace

std::string folderOf(const std::string &path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

std::string nameIn(const std::string &path) { return std::filesystem::path(path).filename().string(); }

LinkTarget followLinks(const std::string &path) {
    if (nameIn(path).empty()) return failed(path, EISDIR);
    return walk(path, LastName::follow);
}

LinkTarget followFolderLinks(const std::string &path) { return walk(path, LastName::keep); }

}  // namespace orvex::files
