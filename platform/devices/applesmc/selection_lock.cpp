#include "selection_lock.h"

#include "bounded_lock.h"
#include "errno_status.h"
#include "link_target.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace orvex::platform::applesmc {

namespace {

std::string errorText(int error) { return std::generic_category().message(error); }

// Root's, a folder, and nobody else may add or replace files in it.
bool trustworthyFolder(const struct stat &st) {
    return S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string lockName(const struct stat &deviceDir) {
    char name[64];
    std::snprintf(name, sizeof name, "selection-%llx-%llx.lock", static_cast<unsigned long long>(deviceDir.st_dev),
                  static_cast<unsigned long long>(deviceDir.st_ino));
    return name;
}

}  // namespace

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
        return statusFromErrno(error);
    }
    // The folder itself is never a link (O_NOFOLLOW); the links on the way
    // to it are followed only as followLinks allows.
    files::LinkTarget place = files::followFolderLinks(folder);
    if (!place.error.empty()) {
        problem = "selection lock folder: " + place.error;
        return kIOReturnNotPrivileged;
    }
    if (::mkdir(place.path.c_str(), 0700) != 0 && errno != EEXIST) {
        int error = errno;
        problem = "cannot make the selection lock folder " + folder + ": " + errorText(error);
        return statusFromErrno(error);
    }
    files::UniqueFd dir(::open(place.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.valid()) {
        int error = errno;
        problem = "cannot open the selection lock folder " + folder + ": " + errorText(error);
        return error == ELOOP || error == ENOTDIR ? kIOReturnNotPrivileged : statusFromErrno(error);
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0 || !trustworthyFolder(st)) {
        problem = "selection lock folder " + folder + " is not a folder owned by root and closed to others; refused";
        return kIOReturnNotPrivileged;
    }
    files::UniqueFd fd(
        ::openat(dir.get(), lockName(device).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    int error = errno;
    const std::string path = folder + "/" + lockName(device);
    if (!fd.valid()) {
        problem = "cannot open the selection lock " + path + ": " + errorText(error);
        return error == ELOOP ? kIOReturnNotPrivileged : statusFromErrno(error);
    }
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "selection lock " + path + " is not a regular file; refused";
        return kIOReturnNotPrivileged;
    }
    lock.fd_ = std::move(fd);
    return KERN_SUCCESS;
}

kern_return_t SelectionLock::tryLock() const {
    switch (files::tryLockExclusive(fd_.get())) {
    case files::LockOutcome::held: return KERN_SUCCESS;
    case files::LockOutcome::busy: return kIOReturnBusy;
    case files::LockOutcome::failed: break;
    }
    return statusFromErrno(errno);
}

void SelectionLock::unlock() const { flock(fd_.get(), LOCK_UN); }

}  // namespace orvex::platform::applesmc
