/*
 * Serves each path from one of three places: the two fixed folders, the maps a derived class fills
 * with handlers, or extras_. For read and write extras_ comes first, and its answer is final even
 * when it is 0 for success; only an empty answer leads on to the maps. The handlers run while
 * lock_ is held, so they can share state without locking of their own but must not call read or
 * write on the same object. stat and list search the maps without the lock, so files have to be
 * added before calls begin.
 */
#include "fake_driver_files.h"

#include <cerrno>
#include <utility>

namespace orvex::test {

namespace {

constexpr mode_t kReadOnly = 0444, kWritable = 0644, kFolder = 0755;

// The hwmon registration's folder is there in every layout; only some put files in it.
bool isFolder(const std::string &path) { return path == "/" || path == "/hwmon"; }

}  // namespace

FakeDriverFiles::FakeDriverFiles(SysfsExtras::Device device, const std::string &hwmonDir) : extras_(device, hwmonDir) {}

std::string FakeDriverFiles::hwmonDir(unsigned hwmon) { return "/hwmon/hwmon" + std::to_string(hwmon); }

void FakeDriverFiles::addFile(const std::string &path, Reader read, Writer write) {
    // Taken before write is moved from, since a moved-from function may test either way. Adding a
    // path again replaces its entry.
    mode_t mode = write ? kWritable : kReadOnly;
    files_[path] = {mode, std::move(read), std::move(write)};
}

void FakeDriverFiles::addHiddenFile(const std::string &path, Reader read) { hidden_[path] = std::move(read); }

std::optional<SysfsTree::Node> FakeDriverFiles::stat(const std::string &path) const {
    if (isFolder(path)) return Node{true, kFolder};
    if (hidden_.count(path)) return Node{false, kReadOnly};
    if (auto it = files_.find(path); it != files_.end()) return Node{false, it->second.mode};
    return extras_.stat(path);
}

std::vector<std::string> FakeDriverFiles::list(const std::string &dir) const {
    std::string prefix = dir == "/" ? "/" : dir + "/";
    std::vector<std::string> names;
    if (dir == "/") names.push_back("hwmon");
    // Keeps direct children only: "/hwmon/hwmon3/name" gives "name" for the folder
    // "/hwmon/hwmon3", but is passed over for "/" because a slash follows the prefix.
    for (const auto &[path, file] : files_)
        if (path.size() > prefix.size() && path.rfind(prefix, 0) == 0 &&
            path.find('/', prefix.size()) == std::string::npos)
            names.push_back(path.substr(prefix.size()));
    extras_.list(dir, names);
    return names;
}

int FakeDriverFiles::read(const std::string &path, std::string &out) {
    if (auto error = extras_.read(path, out)) return *error;
    std::lock_guard guard(lock_);
    if (auto it = hidden_.find(path); it != hidden_.end()) return it->second(out);
    auto it = files_.find(path);
    if (it == files_.end()) return ENOENT;
    return it->second.read(out);
}

int FakeDriverFiles::write(const std::string &path, const std::string &text) {
    if (auto error = extras_.write(path, text)) return *error;
    std::lock_guard guard(lock_);
    auto it = files_.find(path);
    if (it == files_.end()) return ENOENT;
    if (!it->second.write) return EACCES;
    return it->second.write(text);
}

}  // namespace orvex::test
