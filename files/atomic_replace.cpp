#include "atomic_replace.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_kind.h"
#include "link_target.h"
#include "unique_fd.h"

namespace orvex::files {

namespace {

std::string failure(const std::string &what, const std::string &path, int error = errno) {
    return what + " " + path + ": " + std::strerror(error);
}

std::string refusal(const std::string &path, mode_t mode) { return path + " is " + notRegularReason(mode); }

// The signals that end a process by default and that a user sends to stop
// one: held back while a temporary file exists, then acted on.
class StopSignalsHeld {
public:
    StopSignalsHeld() {
        sigset_t stop;
        sigemptyset(&stop);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stop, signal);
        pthread_sigmask(SIG_BLOCK, &stop, &previous_);
    }
    ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    StopSignalsHeld(const StopSignalsHeld &) = delete;
    StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;

private:
    sigset_t previous_;
};

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The old file's owner and group where the caller may set them (root may set
// both, an owner only a group of its own), then its mode: chown clears the
// set-user-ID bits, so the mode comes last.
bool takeAttributes(int fd, const LinkTarget &target, const ReplaceOptions &options) {
    if (!target.exists) return ::fchmod(fd, options.newFileMode) == 0;
    const struct stat &old = target.status;
    // A refusal of both is no error: the file then keeps the caller's owner and group.
    bool owned = ::fchown(fd, old.st_uid, old.st_gid) == 0 || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    static_cast<void>(owned);
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

std::string temporaryPattern(const std::string &target) { return target + ".tmp-XXXXXX"; }

// The temporary file, named and created in the target's folder; removed
// unless renamed.
class TemporaryFile {
public:
    TemporaryFile(int folder, const std::string &target) : folder_(folder) {
        path_ = temporaryPattern(target);
        fd_ = UniqueFd(::mkostemp(path_.data(), O_CLOEXEC));
        created_ = fd_.valid();
        error_ = errno;
        name_ = nameIn(path_);
    }
    ~TemporaryFile() {
        fd_.reset();
        // Not created, the name may be another's.
        if (created_ && !renamed_) ::unlinkat(folder_, name_.c_str(), 0);
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool created() const { return created_; }
    int error() const { return error_; }  // errno of a failed creation
    int fd() const { return fd_.get(); }
    const std::string &path() const { return path_; }
    int close() { return fd_.reset(); }
    bool renameTo(const std::string &name) {
        renamed_ = ::renameat(folder_, name_.c_str(), folder_, name.c_str()) == 0;
        return renamed_;
    }

private:
    int folder_;
    std::string path_, name_;
    UniqueFd fd_;
    bool created_ = false, renamed_ = false;
    int error_ = 0;
};

// Why the file `path` leads to may not be replaced; empty when it may.
std::string refusalOf(const std::string &path, const LinkTarget &target) {
    if (!target.error.empty()) return target.error;
    if (target.exists && !S_ISREG(target.status.st_mode)) return refusal(path, target.status.st_mode);
    return {};
}

}  // namespace

std::string checkReplaceable(const std::string &path) { return refusalOf(path, followLinks(path)); }

std::string replaceFile(const std::string &path, std::string_view text, const ReplaceOptions &options) {
    LinkTarget target = followLinks(path);
    if (std::string refused = refusalOf(path, target); !refused.empty()) return refused;
    if (options.requireWritableFile && target.exists && ::access(target.path.c_str(), W_OK) != 0)
        return failure("cannot write", target.path);

    const std::string folderPath = folderOf(target.path), name = nameIn(target.path);
    UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return failure("cannot create", temporaryPattern(target.path));

    StopSignalsHeld held;
    TemporaryFile temp(folder.get(), target.path);
    if (!temp.created()) return failure("cannot create", temp.path(), temp.error());
    if (!takeAttributes(temp.fd(), target, options) || !writeAll(temp.fd(), text) || ::fsync(temp.fd()) != 0 ||
        temp.close() != 0)
        return failure("cannot write", temp.path());

    // The target may have changed while the text was written: a regular file
    // that appeared or stayed is replaced, anything else is left alone.
    struct stat now {};
    if (::fstatat(folder.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(now.st_mode))
        return refusal(path, now.st_mode);
    if (!temp.renameTo(name)) return failure("cannot rename to", target.path);
    if (::fsync(folder.get()) != 0) return failure("cannot flush the folder", folderPath);
    return {};
}

std::string removeFile(const std::string &path) {
    LinkTarget target = followLinks(path);
    if (std::string refused = refusalOf(path, target); !refused.empty()) return refused;
    if (!target.exists) return {};
    const std::string folderPath = folderOf(target.path);
    UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid() || (::unlinkat(folder.get(), nameIn(target.path).c_str(), 0) != 0 && errno != ENOENT))
        return failure("cannot remove", target.path);
    if (::fsync(folder.get()) != 0) return failure("cannot flush the folder", folderPath);
    return {};
}

}  // namespace orvex::files
