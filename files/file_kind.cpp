/*
 * Turns a file mode or a byte count into words by walking a small table and taking the first entry
 * that fits.
 */
#include "file_kind.h"

#include <sys/stat.h>

namespace orvex::files {

namespace {

struct Kind {
    mode_t type;
    const char *name;
};

constexpr Kind kKinds[] = {
    {S_IFDIR, "a folder"}, {S_IFCHR, "a character device"}, {S_IFBLK, "a block device"},
    {S_IFIFO, "a FIFO"},   {S_IFSOCK, "a socket"},          {S_IFLNK, "a symbolic link"},
};

struct Unit {
    size_t bytes;
    const char *name;
};

constexpr Unit kUnits[] = {{size_t{1} << 30, "GiB"}, {size_t{1} << 20, "MiB"}, {size_t{1} << 10, "KiB"}};

}  // namespace

std::string notRegularReason(mode_t mode) {
    // The masked type is compared whole because the codes share bits: on Linux a block device,
    // 0060000, contains a folder's 0040000.
    for (const Kind &kind : kKinds)
        if ((mode & S_IFMT) == kind.type) return std::string("not a regular file (") + kind.name + ")";
    return "not a regular file";
}

// Only exact multiples take a unit, the largest first: 1048576 gives "1 MiB", but 1536 stays "1536
// bytes".
std::string sizeText(size_t bytes) {
    for (const Unit &unit : kUnits)
        if (bytes >= unit.bytes && bytes % unit.bytes == 0) return std::to_string(bytes / unit.bytes) + " " + unit.name;
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace orvex::files
