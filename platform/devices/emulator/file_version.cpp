/*
 * Takes snapshots of a file's identity with stat and compares them, telling an unchanged file from
 * one rewritten in place or replaced.
 */
#include "file_version.h"

#include <cerrno>

namespace orvex::platform {

FileVersion FileVersion::of(const std::string &path) {
    struct stat st {};
    FileVersion version;
    if (stat(path.c_str(), &st) != 0) {
        // The other fields stay zero, so two failures with the same errno compare equal.
        version.error = errno;
        return version;
    }
    version.device = st.st_dev;
    version.inode = st.st_ino;
    version.size = st.st_size;
    version.modified = st.st_mtim;
    return version;
}

bool FileVersion::operator==(const FileVersion &other) const {
    return error == other.error && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

bool FileVersion::changedInPlaceBy(const FileVersion &later) const {
    return error == 0 && later.error == 0 && device == later.device && inode == later.inode && !(*this == later);
}

bool FileVersion::modifiedWithin(int64_t ns) const {
    if (error != 0) return false;
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    auto nanoseconds = [](const timespec &t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    // The bound is strict: with ns 10 and the clock at 100, a stamp of 91 counts and 90 does not.
    // A stamp in the future counts too.
    return nanoseconds(modified) > nanoseconds(wall) - ns;
}

}  // namespace orvex::platform
