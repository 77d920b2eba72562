/*
 * Keeps the state behind the removal commands and turns a served path into the tree's own. A
 * command edits the removed paths, the removal counts and the served hwmon number; the queries
 * read them under the same lock. Paths are stored as programs see them, so they are matched before
 * any change of hwmon number. Counts outlive a restore, which is what keeps old handles stale.
 */
#include "file_removal.h"

#include <cerrno>
#include <sstream>

namespace orvex::test {

namespace {

struct ErrnoName {
    const char *name;
    int error;
};
constexpr ErrnoName kStaleErrors[] = {
    {"ENODEV", ENODEV}, {"ESTALE", ESTALE}, {"ENOENT", ENOENT}, {"EIO", EIO}, {"EINVAL", EINVAL}};

std::string hwmonFolder(unsigned n) { return "/hwmon/hwmon" + std::to_string(n); }

// `path` with the folder `from` (and everything below it) as `to`; nothing
// where `path` is not in `from`.
std::optional<std::string> moved(const std::string &path, const std::string &from, const std::string &to) {
    // The character after the prefix must be '/' or the end; otherwise "/hwmon/hwmon31" would pass
    // as lying inside "/hwmon/hwmon3".
    if (path.rfind(from, 0) != 0 || (path.size() > from.size() && path[from.size()] != '/')) return std::nullopt;
    return to + path.substr(from.size());
}

// "/a/b" and each folder above it: "/a/b", "/a", "/".
std::vector<std::string> withFoldersAbove(std::string path) {
    std::vector<std::string> paths;
    while (!path.empty()) {
        paths.push_back(path);
        if (path == "/") break;
        size_t slash = path.rfind('/');
        // A slash at 0 means the parent is the root. An empty substring there would end the loop
        // before "/" was added.
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return paths;
}

}  // namespace

int FileRemoval::command(const std::string &text) {
    std::istringstream in(text);
    std::string verb, argument;
    in >> verb >> argument;
    std::lock_guard guard(lock_);
    if ((verb == "remove" || verb == "recreate") && !argument.empty() && argument[0] == '/') {
        if (argument.size() > 1 && argument.back() == '/') argument.pop_back();
        // A recreate counts too, though the path never goes missing: the higher count alone makes
        // earlier handles stale.
        ++removals_[argument];
        if (verb == "remove") removed_.insert(argument);
        return 0;
    }
    if (verb == "restore") {
        if (!argument.empty()) {
            try {
                servedHwmon_ = static_cast<unsigned>(std::stoul(argument));
            } catch (...) {
                // A number that does not parse leaves the removed paths as they were.
                return EINVAL;
            }
        }
        removed_.clear();
        return 0;
    }
    if (verb == "stale") {
        for (const ErrnoName &entry : kStaleErrors)
            if (argument == entry.name) {
                staleError_ = entry.error;
                return 0;
            }
    }
    return EINVAL;
}

bool FileRemoval::removed(const std::string &path) const {
    for (const std::string &p : withFoldersAbove(path))
        if (removed_.count(p) && !(p == "/" && path == "/")) return true;
    return false;
}

std::optional<std::string> FileRemoval::treePath(const std::string &path) const {
    std::lock_guard guard(lock_);
    if (removed(path)) return std::nullopt;
    if (servedHwmon_ == treeHwmon_) return path;
    if (moved(path, hwmonFolder(treeHwmon_), "")) return std::nullopt;  // that number is gone
    // With 3 in the tree and 5 served, "/hwmon/hwmon5/name" becomes "/hwmon/hwmon3/name".
    if (auto inTree = moved(path, hwmonFolder(servedHwmon_), hwmonFolder(treeHwmon_))) return inTree;
    return path;
}

std::vector<std::string> FileRemoval::served(const std::string &dir, std::vector<std::string> names) const {
    std::lock_guard guard(lock_);
    std::vector<std::string> kept;
    const std::string prefix = dir == "/" ? "/" : dir + "/";
    for (std::string &name : names) {
        // Renamed before the check below, since removed_ holds served paths.
        if (dir == "/hwmon" && name == "hwmon" + std::to_string(treeHwmon_))
            name = "hwmon" + std::to_string(servedHwmon_);
        if (!removed(prefix + name)) kept.push_back(std::move(name));
    }
    return kept;
}

uint64_t FileRemoval::generation(const std::string &path) const {
    std::lock_guard guard(lock_);
    uint64_t sum = 0;
    // Removing "/hwmon" and then recreating "/hwmon/hwmon3" gives 2 for a file in that folder.
    for (const std::string &p : withFoldersAbove(path))
        if (auto it = removals_.find(p); it != removals_.end()) sum += it->second;
    return sum;
}

int FileRemoval::staleError() const {
    std::lock_guard guard(lock_);
    return staleError_;
}

}  // namespace orvex::test
