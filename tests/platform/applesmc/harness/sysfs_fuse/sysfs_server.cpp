// Connects FUSE's callbacks to a SysfsTree. serveSysfs puts the shared state on its stack and
// hands it to fuse_main, and each callback fetches it from the FUSE context. A path is first
// compared with the control files, then mapped by FileRemoval to the tree's path, and then given
// to the tree. open stores the path's removal generation in the handle, and read and write compare
// it again to find stale handles. Callbacks may run on several threads, hence the locks. The
// version macro must precede fuse.h, which chooses its interface by it.
#define FUSE_USE_VERSION 35
#include "sysfs_server.h"

#include "file_removal.h"

#include <fcntl.h>
#include <fuse.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace orvex::test {

namespace {

// What the FUSE callbacks reach through fuse_get_context()->private_data.
struct Served {
    // References, so the tree and the options must outlive fuse_main.
    SysfsTree &tree;
    const ServeOptions &options;
    FileRemoval removal;
    std::mutex countLock;
    // Separate maps, so clearing one counter file leaves the other's counts.
    std::map<std::string, unsigned> counts, opens;
    std::mutex hangLock;
    std::condition_variable hangChanged;
    bool hanging = false;

    // A read while "/.hang" holds "1" waits until it does not, within the bound.
    void waitWhileHanging() {
        std::unique_lock guard(hangLock);
        // The wait releases hangLock, so hang() can change the flag meanwhile. When the time runs
        // out the read goes on, even with the flag still set.
        hangChanged.wait_for(guard, kLongestHang, [this] { return !hanging; });
    }
    void hang(bool on) {
        {
            // Changing the flag under the lock keeps a reader from missing the wake-up between its
            // test and its wait.
            std::lock_guard guard(hangLock);
            hanging = on;
        }
        hangChanged.notify_all();
    }

    void count(std::map<std::string, unsigned> &counter, const char *op, const std::string &path) {
        std::lock_guard guard(countLock);
        // Keyed by the last part of the path: a read of "/hwmon/hwmon3/fan1_input" counts as "read
        // fan1_input", and files of one name in different folders share a count.
        ++counter[std::string(op) + " " + path.substr(path.rfind('/') + 1)];
    }
    std::string counters(const std::map<std::string, unsigned> &counter) {
        std::lock_guard guard(countLock);
        std::string text;
        for (const auto &[name, n] : counter) text += name + " " + std::to_string(n) + "\n";
        return text;
    }
};

Served &served() { return *static_cast<Served *>(fuse_get_context()->private_data); }

bool isControlFile(const char *path) {
    return std::strcmp(path, kCounterFile) == 0 || std::strcmp(path, kOpenCounterFile) == 0 ||
           std::strcmp(path, kRemovalFile) == 0 || std::strcmp(path, kHangFile) == 0;
}

std::optional<SysfsTree::Node> nodeAt(const char *path) {
    // Tested before removals, so "/.removal" can still be opened for a restore after "remove /".
    if (isControlFile(path)) return SysfsTree::Node{false, 0666};
    auto inTree = served().removal.treePath(path);
    if (!inTree) return std::nullopt;
    return served().tree.stat(*inTree);
}

// The tree's path of a file read or written through a handle opened as
// fi->fh recorded; nothing when the file was removed since (stale).
std::optional<std::string> openedPath(const char *path, const fuse_file_info *fi) {
    const FileRemoval &removal = served().removal;
    auto inTree = removal.treePath(path);
    // The generation is taken for the served path, as in open; the tree's path could give another
    // sum.
    if (!inTree || removal.generation(path) != fi->fh) return std::nullopt;
    return inTree;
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
    // A fixed size, as sysfs shows a page for its files whatever their text; with direct I/O a
    // read may return less.
    st->st_size = node->directory ? 0 : 4096;
    return 0;
}

int readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *, fuse_readdir_flags) {
    auto node = nodeAt(path);
    if (!node || !node->directory) return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    const FileRemoval &removal = served().removal;
    // Each entry with its type, as sysfs gives it (d_type): libsensors reads
    // only the regular files of a folder it lists.
    const std::string folder = std::strcmp(path, "/") == 0 ? "" : path;
    for (const auto &name : removal.served(path, served().tree.list(*removal.treePath(path)))) {
        struct stat st {};
        // An entry that vanishes between the listing and this call is still reported, as a regular
        // file.
        if (getattr((folder + "/" + name).c_str(), &st, nullptr) != 0) st.st_mode = S_IFREG;
        fill(buffer, name.c_str(), &st, 0, fuse_fill_dir_flags{});
    }
    return 0;
}

int readlink(const char *path, char *buffer, size_t size) {
    auto node = nodeAt(path);
    if (!node) return -ENOENT;
    if (node->link.empty() || size == 0) return -EINVAL;
    // Leaves room for the terminator: a buffer of 5 takes 4 characters of a longer target, cut
    // without an error as FUSE expects.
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
    fi->fh = served().removal.generation(path);
    // Control files are left out, so looking at the counters does not change them.
    if (!isControlFile(path)) served().count(served().opens, "open", path);
    return 0;
}

int read(const char *path, char *buffer, size_t size, off_t offset, fuse_file_info *fi) {
    Served &s = served();
    // Stays empty for "/.removal", which therefore reads as end of file.
    std::string text;
    if (std::strcmp(path, kCounterFile) == 0) {
        text = s.counters(s.counts);
    } else if (std::strcmp(path, kOpenCounterFile) == 0) {
        text = s.counters(s.opens);
    } else if (std::strcmp(path, kHangFile) == 0) {
        std::lock_guard guard(s.hangLock);
        text = s.hanging ? "1\n" : "0\n";
    } else if (std::strcmp(path, kRemovalFile) != 0) {
        // Waits before the stale check, so a file removed during the hang fails with the stale
        // errno once the read is let go.
        s.waitWhileHanging();
        auto inTree = openedPath(path, fi);
        if (!inTree) return -s.removal.staleError();
        if (auto stall = s.options.stalls.find(path); stall != s.options.stalls.end())
            std::this_thread::sleep_for(stall->second);
        // Counted before the tree is asked, so a read the driver refuses counts and a stale one
        // does not. A call at an offset past the text counts as well, since it runs the show
        // again.
        s.count(s.counts, "read", path);
        if (int error = s.tree.read(*inTree, text)) return -error;
    }
    // Also keeps the subtraction below from wrapping. For "2160\n" at offset 2, three bytes are
    // left to copy.
    if (static_cast<size_t>(offset) >= text.size()) return 0;
    size_t n = std::min(size, text.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, text.data() + offset, n);
    return static_cast<int>(n);
}

int write(const char *path, const char *buffer, size_t size, off_t, fuse_file_info *fi) {
    Served &s = served();
    if (std::strcmp(path, kCounterFile) == 0 || std::strcmp(path, kOpenCounterFile) == 0) {
        // Whatever is written clears the counts; the content is not looked at.
        std::lock_guard guard(s.countLock);
        (std::strcmp(path, kOpenCounterFile) == 0 ? s.opens : s.counts).clear();
        return static_cast<int>(size);
    }
    if (std::strcmp(path, kRemovalFile) == 0) {
        if (int error = s.removal.command(std::string(buffer, size))) return -error;
        return static_cast<int>(size);
    }
    if (std::strcmp(path, kHangFile) == 0) {
        // Any text that does not begin with '1', an empty one included, lets the waiting reads go.
        s.hang(size > 0 && buffer[0] == '1');
        return static_cast<int>(size);
    }
    auto inTree = openedPath(path, fi);
    if (!inTree) return -s.removal.staleError();
    // Counted before the stall, so a test can see in "/.ops" that a writer is inside its write.
    s.count(s.counts, "write", path);
    if (auto stall = s.options.writeStalls.find(path); stall != s.options.writeStalls.end())
        std::this_thread::sleep_for(stall->second);
    if (int error = s.tree.write(*inTree, std::string(buffer, size))) return -error;
    // The store has already run here: the selection has moved, but its writer has not yet got
    // control back.
    if (s.options.slowSelect.count() > 0 && std::strcmp(path, "/key_at_index") == 0)
        std::this_thread::sleep_for(s.options.slowSelect);
    return static_cast<int>(size);
}

// sysfs answers every lookup from the driver's files as they are now: the
// kernel keeps no names or attributes of ours, so a removed file is gone at once.
void *init(fuse_conn_info *, fuse_config *config) {
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->attr_timeout = 0;
    // libfuse makes this return value the private_data of later callbacks, so it must be the same
    // Served pointer.
    return fuse_get_context()->private_data;
}

// Succeeds without changing anything, as the text comes from the driver and there are no stored
// bytes to cut.
int truncate(const char *path, off_t, fuse_file_info *) { return nodeAt(path) ? 0 : -ENOENT; }

}  // namespace

bool ServeOptions::parse(const std::string &arg) {
    if (arg.rfind("--slow-select=", 0) == 0) {
        slowSelect = std::chrono::microseconds(std::stoi(arg.substr(14)));
        return true;
    }
    // "--stall=fan1_input:200" sets stalls["/fan1_input"] to 200 ms. The leading slash is added
    // here, and the last colon divides, so a file name may contain one itself.
    for (auto [prefix, stalled] : {std::pair{std::string("--stall="), &stalls}, {"--stall-write=", &writeStalls}})
        if (arg.rfind(prefix, 0) == 0 && arg.find(':') != std::string::npos) {
            (*stalled)["/" + arg.substr(prefix.size(), arg.rfind(':') - prefix.size())] =
                std::chrono::milliseconds(std::stoi(arg.substr(arg.rfind(':') + 1)));
            return true;
        }
    return false;
}

int serveSysfs(SysfsTree &tree, const char *program, const std::string &mountpoint, const ServeOptions &options) {
    // Initialised by position, so the values must follow the order of Served's members.
    Served state{tree, options, FileRemoval(options.hwmon), {}, {}, {}, {}, {}, false};
    fuse_operations ops{};
    ops.init = init;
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
    // "-f" keeps the server in this process, so the call below returns when serving ends.
    std::vector<std::string> args = {program, mountpoint, "-f", "-o", mountOptions};
    std::vector<char *> argv;
    // The pointers lead into args, which must stay unchanged until fuse_main returns.
    for (auto &a : args) argv.push_back(a.data());
    return fuse_main(static_cast<int>(argv.size()), argv.data(), &ops, &state);
}

}  // namespace orvex::test
