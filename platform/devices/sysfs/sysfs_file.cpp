#include "sysfs_file.h"

#include "errno_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orvex::platform::sysfs {

namespace {
constexpr size_t kPage = 4096;  // the driver never shows more than one page
}

bool fileExists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

SysfsFile::SysfsFile(const std::string &path, bool writable) {
    do {
        fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) openError_ = errno;
}

SysfsFile::~SysfsFile() {
    if (fd_ >= 0) ::close(fd_);
}

SysfsFile::SysfsFile(SysfsFile &&other) noexcept : fd_(std::exchange(other.fd_, -1)), openError_(other.openError_) {}

SysfsFile &SysfsFile::operator=(SysfsFile &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        openError_ = other.openError_;
    }
    return *this;
}

kern_return_t SysfsFile::read(std::string &out) const {
    if (fd_ < 0) return statusFromErrno(openError_ ? openError_ : EBADF);
    out.resize(kPage);
    ssize_t n;
    do {
        n = ::pread(fd_, out.data(), out.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        out.clear();
        return statusFromErrno(errno);
    }
    out.resize(static_cast<size_t>(n));
    return KERN_SUCCESS;
}

kern_return_t SysfsFile::writeFanValue(std::string_view text) const { return write(text, writeStatusFromErrno); }

kern_return_t SysfsFile::writeSelection(std::string_view text) const { return write(text, statusFromErrno); }

kern_return_t SysfsFile::write(std::string_view text, kern_return_t (*status)(int error)) const {
    if (fd_ < 0) return status(openError_ ? openError_ : EBADF);
    ssize_t n;
    do {
        n = ::pwrite(fd_, text.data(), text.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return status(errno);
    if (static_cast<size_t>(n) != text.size()) return status(EIO);
    return KERN_SUCCESS;
}

}  // namespace orvex::platform::sysfs
