#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_kind.h"
#include "unique_fd.h"

namespace orvex::files {

namespace {

constexpr size_t kMinRead = 64 * 1024;

FileContents failure(std::string reason) { return {{}, std::move(reason)}; }

std::string tooLarge(size_t limit) { return "larger than " + sizeText(limit); }

}  // namespace

FileContents readRegularFile(const std::string &path, size_t limit) {
    // O_NONBLOCK: opening a FIFO with no writer, or a device, must not wait.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid()) {
        // A socket cannot be opened at all (ENXIO): say what it is.
        int error = errno;
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return failure(notRegularReason(st.st_mode));
        return failure(std::strerror(error));
    }
    if (::fstat(fd.get(), &st) != 0) return failure(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return failure(notRegularReason(st.st_mode));
    size_t size = static_cast<size_t>(st.st_size);
    if (size > limit) return failure(tooLarge(limit));

    // One byte beyond the size stat gave shows whether the file ended there;
    // files that report no size (as some kernel files do) grow the buffer.
    FileContents contents;
    std::string &bytes = contents.bytes;
    bytes.resize(std::min(size, limit) + 1);
    size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > limit) return failure(tooLarge(limit));
            bytes.resize(std::min(limit + 1, std::max(used * 2, kMinRead)));
        }
        ssize_t n = ::read(fd.get(), bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure(std::strerror(errno));
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    if (used > limit) return failure(tooLarge(limit));
    bytes.resize(used);
    return contents;
}

}  // namespace orvex::files
