#define FUSE_USE_VERSION 35
#include "sysfs_server.h"

#include <fcntl.h>
#include <fuse.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace orvex::test {

namespace {

// What the FUSE callbacks reach through fuse_get_context()->private_data.
struct Served {
    SysfsTree &tree;
    const ServeOptions &options;
    std::mutex countLock;
    std::map<std::string, unsigned> counts;

    void count(const char *op, const std::string &path) {
        std::lock_guard guard(countLock);
        ++counts[std::string(op) + " " + path.substr(path.rfind('/') + 1)];
    }
    std::string counters() {
        std::lock_guard guard(countLock);
        std::string text;
        for (const auto &[name, n] : counts) text += name + " " + std::to_string(n) + "\n";
        return text;
    }
};

Served &served() { return *static_cast<Served *>(fuse_get_context()->private_data); }

std::optional<SysfsTree::Node> nodeAt(const char *path) {
    if (std::strcmp(path, kCounterFile) == 0) return SysfsTree::Node{false, 0666};
    return served().tree.stat(path);
}

int getattr(const char *path, struct stat *st, fuse_file_info *) {
    auto node = nodeAt(path);
    if (!node) return -ENOENT;
    std::memset(st, 0, sizeof *st);
    if (!node->link.empty()) {
        st->st_mode = S_IFLNK | 0777;
        st->st_nlink = 1;
        st->st_size = static_cast<off_t>(node->link.size());
        return 0;
    }
    st->st_mode = (node->directory ? S_IFDIR : S_IFREG) | node->mode;
    st->st_nlink = node->directory ? 2 : 1;
    st->st_size = node->directory ? 0 : 4096;
    return 0;
}

int readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags) {
    auto node = served().tree.stat(path);
    if (!node || !node->directory) return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    for (const auto &name : served().tree.list(path)) fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags{});
    return 0;
}

int readlink(const char *path, char *buffer, size_t size) {
    auto node = nodeAt(path);
    if (!node) return -ENOENT;
    if (node->link.empty() || size == 0) return -EINVAL;
    size_t n = std::min(size - 1, node->link.size());
    std::memcpy(buffer, node->link.data(), n);
    buffer[n] = '\0';
    return 0;
}

int open(const char *path, fuse_file_info *fi) {
    auto node = nodeAt(path);
    if (!node) return -ENOENT;
    // sysfs refuses to open a file without a store for writing, root included.
    if ((fi->flags & O_ACCMODE) != O_RDONLY && (node->mode & 0222) == 0) return -EACCES;
    fi->direct_io = 1;  // every read reaches the tree, as every read reaches the driver
    return 0;
}

int read(const char *path, char *buffer, size_t size, off_t offset, fuse_file_info *) {
    Served &s = served();
    std::string text;
    if (std::strcmp(path, kCounterFile) == 0) {
        text = s.counters();
    } else {
        if (auto stall = s.options.stalls.find(path); stall != s.options.stalls.end())
            std::this_thread::sleep_for(stall->second);
        s.count("read", path);
        if (int error = s.tree.read(path, text)) return -error;
    }
    if (static_cast<size_t>(offset) >= text.size()) return 0;
    size_t n = std::min(size, text.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, text.data() + offset, n);
    return static_cast<int>(n);
}

int write(const char *path, const char *buffer, size_t size, off_t, fuse_file_info *) {
    Served &s = served();
    if (std::strcmp(path, kCounterFile) == 0) {
        std::lock_guard guard(s.countLock);
        s.counts.clear();
        return static_cast<int>(size);
    }
    s.count("write", path);
    if (auto stall = s.options.writeStalls.find(path); stall != s.options.writeStalls.end())
        std::this_thread::sleep_for(stall->second);
    if (int error = s.tree.write(path, std::string(buffer, size))) return -error;
    if (s.options.slowSelect.count() > 0 && std::strcmp(path, "/key_at_index") == 0)
        std::this_thread::sleep_for(s.options.slowSelect);
    return static_cast<int>(size);
}

int truncate(const char *path, off_t, fuse_file_info *) { return nodeAt(path) ? 0 : -ENOENT; }

}  // namespace

bool ServeOptions::parse(const std::string &arg) {
    if (arg.rfind("--slow-select=", 0) == 0) {
        slowSelect = std::chrono::microseconds(std::stoi(arg.substr(14)));
        return true;
    }
    for (auto [prefix, stalled] : {std::pair{std::string("--stall="), &stalls}, {"--stall-write=", &writeStalls}})
        if (arg.rfind(prefix, 0) == 0 && arg.find(':') != std::string::npos) {
            (*stalled)["/" + arg.substr(prefix.size(), arg.rfind(':') - prefix.size())] =
                std::chrono::milliseconds(std::stoi(arg.substr(arg.rfind(':') + 1)));
            return true;
        }
    return false;
}

int serveSysfs(SysfsTree &tree, const char *program, const std::string &mountpoint, const ServeOptions &options) {
    Served state{tree, options, {}, {}};
    fuse_operations ops{};
    ops.getattr = getattr;
    ops.readdir = readdir;
    ops.readlink = readlink;
    ops.open = open;
    ops.read = read;
    ops.write = write;
    ops.truncate = truncate;
    // Other users reach the files only with allow_other, which a user without
    // root may give only where /etc/fuse.conf has user_allow_other.
    std::string mountOptions = std::string("default_permissions,auto_unmount,fsname=") + program;
    if (geteuid() == 0) mountOptions += ",allow_other";
    std::vector<std::string> args = {program, mountpoint, "-f", "-o", mountOptions};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    return fuse_main(static_cast<int>(argv.size()), argv.data(), &ops, &state);
}

}  // namespace orvex::test
