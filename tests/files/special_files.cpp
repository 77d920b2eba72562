/*
 * Makes filesystem entries that are not regular files and reads an entry's type back, so a test
 * can loop over the table, create each kind and check that it survived.
 */
#include "special_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace orvex::test {

namespace {

bool makeSocket(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its final NUL: with Linux's 108-byte sun_path, 107 characters fit
    // and 108 are refused.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);  // the socket file stays
    return bound;
}

}  // namespace

const std::vector<SpecialFile> &specialFiles() {
    static const std::vector<SpecialFile> files = {
        {S_IFCHR, "a character device"},
        {S_IFIFO, "a FIFO"},
        {S_IFSOCK, "a socket"},
        {S_IFDIR, "a folder"},
    };
    return files;
}

bool makeSpecialFile(const SpecialFile &file, const std::string &path) {
    switch (file.type) {
    case S_IFCHR: return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case S_IFIFO: return mkfifo(path.c_str(), 0644) == 0;
    case S_IFSOCK: return makeSocket(path);
    case S_IFDIR: return mkdir(path.c_str(), 0755) == 0;
    default: return false;
    }
}

mode_t typeAt(const std::string &path) {
    struct stat st {};
    // The mask drops the permission bits, so a FIFO made with 0644 gives plain S_IFIFO; 0 means
    // lstat failed, as on a missing path.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

}  // namespace orvex::test
