#include "selection_lock.h"

#include "../smc_device.h"
#include "bounded_lock.h"
#include "errno_status.h"
#include "link_target.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

namespace orvex::platform::applesmc {

namespace {

// The bytes of the lock file mapped for the flag that says someone waits.
constexpr off_t kFlagBytes = sizeof(uint32_t);

std::string errorText(int error) { return std::generic_category().message(error); }

std::string ownerAndMode(const struct stat &st) {
    char text[64];
    std::snprintf(text, sizeof text, "owner %u, mode %04o", static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// Root's, and of exactly `mode`: nobody else may read, add or replace it.
bool rootsOwn(const struct stat &st, mode_t mode) { return st.st_uid == 0 && (st.st_mode & 07777) == mode; }

std::string lockName(const struct stat &deviceDir) {
    char name[64];
    std::snprintf(name, sizeof name, "selection-%llx-%llx.lock", static_cast<unsigned long long>(deviceDir.st_dev),
                  static_cast<unsigned long long>(deviceDir.st_ino));
    return name;
}

// Opens `name` in `dir`, making it (0600) when missing; only a regular file will do.
kern_return_t openRegular(int dir, const std::string &name, const std::string &path, files::UniqueFd &fd,
                          struct stat &st, std::string &problem) {
    fd = files::UniqueFd(::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        int error = errno;
        problem = "cannot open the selection lock " + path + ": " + errorText(error);
        return error == ELOOP ? kIOReturnNotPrivileged : sysfs::statusFromErrno(error);
    }
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "selection lock " + path + " is not a regular file; refused";
        return kIOReturnNotPrivileged;
    }
    return KERN_SUCCESS;
}

// Puts a new lock file of root's, 0600, in place of `name`: made under a
// name of its own, then renamed over the old one. Whoever still holds the
// old file holds a lock nobody asks for. Its contents mean nothing after a
// restart, so nothing is flushed.
kern_return_t replaceLockFile(int dir, const std::string &name, const std::string &path, files::UniqueFd &fd,
                              std::string &problem) {
    const std::string temporary = name + ".new-" + std::to_string(::getpid());
    ::unlinkat(dir, temporary.c_str(), 0);  // left by a process of this number that died
    files::UniqueFd made(
        ::openat(dir, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    int error = made.valid() && ::fchmod(made.get(), 0600) == 0 && ::ftruncate(made.get(), kFlagBytes) == 0 &&
                        ::renameat(dir, temporary.c_str(), dir, name.c_str()) == 0
                    ? 0
                    : errno;
    if (error != 0) {
        if (made.valid()) ::unlinkat(dir, temporary.c_str(), 0);
        problem = "cannot replace the selection lock " + path + ": " + errorText(error);
        return sysfs::statusFromErrno(error);
    }
    fd = std::move(made);
    return KERN_SUCCESS;
}

// The lock file `name` in `dir`, root's and 0600: one that is not is
// replaced, under the folder's own lock (only root can open the folder) so
// that two of us never replace it one after the other and end up on two files.
kern_return_t openLockFile(int dir, const std::string &name, const std::string &path, files::UniqueFd &fd,
                           std::string &problem) {
    struct stat st {};
    if (kern_return_t status = openRegular(dir, name, path, fd, st, problem)) return status;
    if (rootsOwn(st, 0600)) return KERN_SUCCESS;
    const files::LockOutcome folderLock = files::lockExclusive(dir, SelectionLock::kWaitBound);
    if (folderLock != files::LockOutcome::held) {
        const int error = errno;
        problem = "cannot lock the selection lock folder to replace " + path + " (" + ownerAndMode(st) + ")";
        return folderLock == files::LockOutcome::busy ? kIOReturnBusy : sysfs::statusFromErrno(error);
    }
    // Another of us may have replaced it meanwhile.
    if (kern_return_t status = openRegular(dir, name, path, fd, st, problem)) return status;
    if (rootsOwn(st, 0600)) return KERN_SUCCESS;
    return replaceLockFile(dir, name, path, fd, problem);
}

// The flag word at the start of the lock file, mapped shared; null where the
// file cannot be mapped (every turn then queues).
uint32_t *mapFlag(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_size < kFlagBytes && ::ftruncate(fd, kFlagBytes) != 0)) return nullptr;
    void *map = ::mmap(nullptr, kFlagBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return map == MAP_FAILED ? nullptr : static_cast<uint32_t *>(map);
}

std::atomic_ref<uint32_t> flag(uint32_t *word) { return std::atomic_ref<uint32_t>(*word); }

}  // namespace

SelectionLock::SelectionLock(SelectionLock &&other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), waiting_(std::exchange(other.waiting_, nullptr)) {}

SelectionLock &SelectionLock::operator=(SelectionLock &&other) noexcept {
    if (this != &other) {
        if (waiting_) ::munmap(waiting_, kFlagBytes);
        fd_ = std::move(other.fd_);
        path_ = std::move(other.path_);
        waiting_ = std::exchange(other.waiting_, nullptr);
    }
    return *this;
}

SelectionLock::~SelectionLock() {
    if (waiting_) ::munmap(waiting_, kFlagBytes);
}

std::string SelectionLock::pathFor(const std::string &deviceDir, const std::string &folder) {
    struct stat st {};
    if (::stat(deviceDir.c_str(), &st) != 0) return {};
    return folder + "/" + lockName(st);
}

kern_return_t SelectionLock::open(const std::string &deviceDir, const std::string &folder, SelectionLock &lock,
                                  std::string &problem) {
    struct stat device {};
    if (::stat(deviceDir.c_str(), &device) != 0) {
        int error = errno;
        problem = deviceDir + ": " + errorText(error) + "; cannot name its selection lock";
        return sysfs::statusFromErrno(error);
    }
    // The folder itself is never a link (O_NOFOLLOW); the links on the way
    // to it are followed only as followLinks allows.
    files::LinkTarget place = files::followFolderLinks(folder);
    if (!place.error.empty()) {
        problem = "selection lock folder: " + place.error;
        return kIOReturnNotPrivileged;
    }
    const bool made = ::mkdir(place.path.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
        int error = errno;
        problem = "cannot make the selection lock folder " + folder + ": " + errorText(error);
        return sysfs::statusFromErrno(error);
    }
    files::UniqueFd dir(::open(place.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) {
        int error = errno;
        problem = "cannot open the selection lock folder " + folder + ": " + errorText(error);
        return error == ELOOP || error == ENOTDIR ? kIOReturnNotPrivileged : sysfs::statusFromErrno(error);
    }
    if (made) (void)::fchmod(dir.get(), 0700);  // whatever the umask took away
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode) || !rootsOwn(st, 0700)) {
        problem =
            "selection lock folder " + folder + " (" + ownerAndMode(st) + ") is not root's with mode 0700; refused";
        return kIOReturnNotPrivileged;
    }
    const std::string name = lockName(device);
    const std::string path = folder + "/" + name;
    files::UniqueFd fd;
    if (kern_return_t status = openLockFile(dir.get(), name, path, fd, problem)) return status;
    lock = SelectionLock();
    lock.waiting_ = mapFlag(fd.get());
    lock.fd_ = std::move(fd);
    lock.path_ = path;
    return KERN_SUCCESS;
}

// While nobody waits, one try; else (or when that finds the lock held) a
// place in the queue.
kern_return_t SelectionLock::lock() const {
    if (waiting_ && flag(waiting_).load(std::memory_order_relaxed) == 0) {
        switch (files::tryLockExclusive(fd_.get())) {
        case files::LockOutcome::held: return KERN_SUCCESS;
        case files::LockOutcome::busy: break;
        case files::LockOutcome::failed: return sysfs::statusFromErrno(errno);
        }
    }
    return waitInTurn();
}

// Raises the flag before every pause, so a newcomer queues behind us rather
// than taking the lock the moment it is free. The one served last lowers
// it; a waiter that came meanwhile raises it again at its next pause.
kern_return_t SelectionLock::waitInTurn() const {
    auto raise = [this] {
        if (waiting_) flag(waiting_).store(1, std::memory_order_relaxed);
    };
    raise();
    // A turn is a few driver reads: a short pause keeps the lock from
    // standing idle between one holder and the next.
    switch (files::lockExclusive(fd_.get(), kWaitBound, {std::chrono::microseconds(100), raise})) {
    case files::LockOutcome::held:
        if (waiting_ && !files::othersWaiting(fd_.get())) flag(waiting_).store(0, std::memory_order_relaxed);
        return KERN_SUCCESS;
    case files::LockOutcome::busy:
        deviceDiagnosticOnce("applesmc selection lock",
                             "selection lock " + path_ + " held elsewhere for " +
                                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kWaitBound).count()) +
                                 " s; reading the key table is busy (e00002d5)");
        return kIOReturnBusy;
    case files::LockOutcome::failed: break;
    }
    return sysfs::statusFromErrno(errno);
}

void SelectionLock::unlock() const { flock(fd_.get(), LOCK_UN); }

}  // namespace orvex::platform::applesmc
