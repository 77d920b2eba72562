#include "profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace orvex::platform {

namespace {

bool readWhole(int fd, std::string &out) {
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

bool writeWhole(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Closes a descriptor (and so drops its lock) when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// Writes `text` to a new file beside `path` and renames it over `path`.
bool replaceFile(const std::string &path, const std::string &text, mode_t mode) {
    std::string tmp = path + ".XXXXXX";
    Fd out{mkstemp(tmp.data())};
    if (out.fd < 0) return false;
    bool ok = fchmod(out.fd, mode) == 0 && writeWhole(out.fd, text) && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

}  // namespace

bool loadProfile(const std::string &path, Profile &out, std::string &error) {
    Fd in{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    std::string text;
    if (in.fd < 0 || !readWhole(in.fd, text)) {
        error = path + ": cannot read the profile: " + std::strerror(errno);
        return false;
    }
    return parseProfile(text, path, out, error);
}

kern_return_t storeInProfile(const std::string &path, uint32_t code, const uint8_t *data, size_t count) {
    // Writers serialise on the folder, which (unlike the file, replaced on
    // every write) stays the same object: each one waits its turn once
    // instead of retrying after every rename that beat it.
    std::string folder = std::filesystem::path(path).parent_path().string();
    Fd lock{open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (lock.fd < 0) return kIOReturnNotWritable;
    int rc;
    while ((rc = flock(lock.fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (rc != 0) return kIOReturnNotWritable;

    Fd in{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat held {};
    std::string text, error;
    Profile profile;
    if (in.fd < 0 || fstat(in.fd, &held) != 0 || !readWhole(in.fd, text) || !parseProfile(text, path, profile, error))
        return kIOReturnNotWritable;
    ProfileKey *key = profile.find(code);
    if (!key) return kIOReturnNotFound;
    profile.store(*key, data, count);
    return replaceFile(path, profile.text(), held.st_mode & 07777) ? kIOReturnSuccess : kIOReturnNotWritable;
}

}  // namespace orvex::platform
