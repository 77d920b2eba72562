// applesmc_fake [--layout=NAME] [--slow-select=MICROSECONDS] [--stall=FILE:MILLISECONDS] PROFILE MOUNTPOINT
//
// Serves the applesmc driver's files for the key table of an emulator
// profile at MOUNTPOINT until SIGTERM, as the kernel named by --layout lays
// them out (fake_layout.cpp: mainline, the default; mainline-on-t2; t2; 7.3;
// 3.x). Files belong to root with the
// driver's modes, and the kernel checks them (default_permissions), so
// another user may read (when the fake runs as root, which allows other
// users in) but not select keys or set fans. --slow-select
// pauses after each selection, widening the window in which another
// process can move it. --stall makes every read of FILE (a path below the
// mount point, such as fan1_input) take that long, as a driver stuck in a
// transaction does; it may be given more than once. Exit status 3 or 4: FUSE could not be set up or mount.
#define FUSE_USE_VERSION 35
#include "fake_applesmc.h"
#include "profile_file.h"

#include <fcntl.h>
#include <fuse.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using orvex::test::FakeApplesmc;

namespace {

FakeApplesmc *model() { return static_cast<FakeApplesmc *>(fuse_get_context()->private_data); }

std::chrono::microseconds slowSelect{0};
std::map<std::string, std::chrono::milliseconds> stalls;  // "/FILE" -> how long each read takes

int getattr(const char *path, struct stat *st, fuse_file_info *) {
    auto node = model()->stat(path);
    if (!node) return -ENOENT;
    std::memset(st, 0, sizeof *st);
    st->st_mode = (node->directory ? S_IFDIR : S_IFREG) | node->mode;
    st->st_nlink = node->directory ? 2 : 1;
    st->st_size = node->directory ? 0 : 4096;
    return 0;
}

int readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags) {
    auto node = model()->stat(path);
    if (!node || !node->directory) return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    for (const auto &name : model()->list(path)) fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags{});
    return 0;
}

int open(const char *path, fuse_file_info *fi) {
    auto node = model()->stat(path);
    if (!node) return -ENOENT;
    // sysfs refuses to open a file without a store for writing, root included.
    if ((fi->flags & O_ACCMODE) != O_RDONLY && (node->mode & 0222) == 0) return -EACCES;
    fi->direct_io = 1;  // every read reaches the model, as every read reaches the driver
    return 0;
}

int read(const char *path, char *buffer, size_t size, off_t offset, fuse_file_info *) {
    if (auto stall = stalls.find(path); stall != stalls.end()) std::this_thread::sleep_for(stall->second);
    std::string text;
    if (int error = model()->read(path, text)) return -error;
    if (static_cast<size_t>(offset) >= text.size()) return 0;
    size_t n = std::min(size, text.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, text.data() + offset, n);
    return static_cast<int>(n);
}

int write(const char *path, const char *buffer, size_t size, off_t, fuse_file_info *) {
    if (int error = model()->write(path, std::string(buffer, size))) return -error;
    if (slowSelect.count() > 0 && std::strcmp(path, "/key_at_index") == 0) std::this_thread::sleep_for(slowSelect);
    return static_cast<int>(size);
}

int truncate(const char *path, off_t, fuse_file_info *) { return model()->stat(path) ? 0 : -ENOENT; }

}  // namespace

int main(int argc, char **argv) {
    const orvex::test::FakeLayout *layout = &orvex::test::defaultLayout();
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--layout=", 0) == 0)
            layout = orvex::test::findLayout(arg.substr(9));
        else if (arg.rfind("--slow-select=", 0) == 0)
            slowSelect = std::chrono::microseconds(std::stoi(arg.substr(14)));
        else if (arg.rfind("--stall=", 0) == 0 && arg.find(':') != std::string::npos)
            stalls["/" + arg.substr(8, arg.rfind(':') - 8)] =
                std::chrono::milliseconds(std::stoi(arg.substr(arg.rfind(':') + 1)));
        else
            positional.push_back(arg);
    }
    if (positional.size() != 2 || !layout) {
        std::string names;
        for (const auto &name : orvex::test::layoutNames()) names += (names.empty() ? "" : "|") + name;
        std::fprintf(stderr,
                     "usage: applesmc_fake [--layout=%s] [--slow-select=US] [--stall=FILE:MS] PROFILE MOUNTPOINT\n",
                     names.c_str());
        return 64;
    }
    orvex::platform::Profile profile;
    std::string error;
    if (!orvex::platform::loadProfile(positional[0], profile, error)) {
        std::fprintf(stderr, "applesmc_fake: %s\n", error.c_str());
        return 65;
    }
    auto fake = std::make_unique<FakeApplesmc>(std::move(profile), *layout);

    fuse_operations ops{};
    ops.getattr = getattr;
    ops.readdir = readdir;
    ops.open = open;
    ops.read = read;
    ops.write = write;
    ops.truncate = truncate;
    // Other users reach the files only with allow_other, which a user without
    // root may give only where /etc/fuse.conf has user_allow_other.
    std::string mountOptions = "default_permissions,auto_unmount,fsname=applesmc_fake";
    if (geteuid() == 0) mountOptions += ",allow_other";
    std::vector<std::string> args = {argv[0], positional[1], "-f", "-o", mountOptions};
    std::vector<char *> fuseArgv;
    for (auto &a : args) fuseArgv.push_back(a.data());
    return fuse_main(static_cast<int>(fuseArgv.size()), fuseArgv.data(), &ops, fake.get());
}
