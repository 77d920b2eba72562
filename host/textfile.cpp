#include "textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvex::monitor {
namespace {

std::string failure(const std::string &what, const std::string &path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool writeAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string replaceFile(const std::string &path, const std::string &text) {
    std::string temp = path + ".tmp-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return failure("cannot create", temp);
    std::string error;
    if (::fchmod(fd, 0644) != 0 || !writeAll(fd, text)) error = failure("cannot write", temp);
    if (::close(fd) != 0 && error.empty()) error = failure("cannot write", temp);
    if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0) error = failure("cannot rename to", path);
    if (!error.empty()) ::unlink(temp.c_str());
    return error;
}

}  // namespace orvex::monitor
