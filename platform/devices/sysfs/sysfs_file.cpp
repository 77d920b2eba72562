/*
 * Keeps a sysfs file open across reads and writes, and opens it again by its path when an error
 * says the file went away. Each operation runs as an attempt inside withReopen(), which repeats it
 * at most once, and the final errno becomes a platform status. Files that stay lost are counted
 * per thread, so a LostFileWatch can tell whether calls made since its construction met one.
 */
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

thread_local unsigned long lostFiles = 0;

}  // namespace

bool fileExists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isRemovalError(int error) { return error == ENODEV || error == ENOENT || error == ESTALE; }

LostFileWatch::LostFileWatch() : start_(lostFiles) {}

// Compares with the count at construction, so watches can nest without resetting each other. It
// must be asked on the thread that built it.
bool LostFileWatch::sawLostFile() const { return lostFiles != start_; }

void noteLostFile() { ++lostFiles; }

SysfsFile::SysfsFile(const std::string &path, bool writable) : path_(path), writable_(writable) { open(); }

void SysfsFile::open() const {
    do {
        fd_ = ::open(path_.c_str(), (writable_ ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    openError_ = fd_ < 0 ? errno : 0;
}

SysfsFile::~SysfsFile() {
    if (fd_ >= 0) ::close(fd_);
}

SysfsFile::SysfsFile(SysfsFile &&other) noexcept
    : path_(std::move(other.path_)),
      writable_(other.writable_),
      fd_(std::exchange(other.fd_, -1)),
      openError_(other.openError_) {}

SysfsFile &SysfsFile::operator=(SysfsFile &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        writable_ = other.writable_;
        fd_ = std::exchange(other.fd_, -1);
        openError_ = other.openError_;
    }
    return *this;
}

// A file that cannot be opened again keeps its old handle (or its failed
// open), so that it goes on failing as it did.
template <class Attempt>
int SysfsFile::withReopen(Attempt attempt) const {
    int error = attempt();
    if (!isRemovalError(error) || path_.empty()) return error;
    // The old handle is set aside, not closed, so that it can be put back if the open fails.
    const int old = std::exchange(fd_, -1);
    open();
    if (fd_ < 0) {
        // Has to be read before openError_ is cleared below. A reopen that fails for another
        // reason, such as too many open files, is not counted as a lost file.
        const bool gone = isRemovalError(openError_);
        if (old >= 0) {
            fd_ = old;
            openError_ = 0;
        }
        if (gone) noteLostFile();
        return error;
    }
    if (old >= 0) ::close(old);
    int again = attempt();
    if (isRemovalError(again)) noteLostFile();
    return again;
}

int SysfsFile::readOnce(std::string &out) const {
    // EBADF covers an object that was moved from, which has neither a handle nor an open error.
    if (fd_ < 0) return openError_ ? openError_ : EBADF;
    out.resize(kPage);
    ssize_t n;
    do {
        // Reading at offset 0 makes the driver produce the value anew on each call without a seek.
        n = ::pread(fd_, out.data(), out.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    out.resize(static_cast<size_t>(n));
    return 0;
}

int SysfsFile::writeOnce(std::string_view text) const {
    if (fd_ < 0) return openError_ ? openError_ : EBADF;
    ssize_t n;
    do {
        n = ::pwrite(fd_, text.data(), text.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    // The rest of a short write is not sent on its own, since the driver would take it as a
    // separate value.
    if (static_cast<size_t>(n) != text.size()) return EIO;
    return 0;
}

kern_return_t SysfsFile::read(std::string &out) const {
    if (int error = withReopen([&] { return readOnce(out); })) {
        // A failed read leaves the buffer sized to a whole page, which must not pass for contents.
        out.clear();
        return statusFromErrno(error);
    }
    return KERN_SUCCESS;
}

kern_return_t SysfsFile::writeFanValue(std::string_view text) const {
    int error = withReopen([&] { return writeOnce(text); });
    return error ? writeStatusFromErrno(error) : KERN_SUCCESS;
}

kern_return_t SysfsFile::writeSelection(std::string_view text) const {
    int error = withReopen([&] { return writeOnce(text); });
    return error ? statusFromErrno(error) : KERN_SUCCESS;
}

}  // namespace orvex::platform::sysfs
