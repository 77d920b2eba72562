// What tells one version of a profile file from another by one stat(2):
// device, inode, size and modification time.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>

namespace orvex::platform {

struct FileVersion {
    int error = 0;  // a file that cannot be looked at is told by its errno alone
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileVersion of(const std::string &path);
    bool operator==(const FileVersion &other) const;
    // The same file as `later` (device and inode), changed by then: what was
    // read between the two looks may be the first part of a rewrite in
    // place. A file replaced by rename is another file, read whole.
    bool changedInPlaceBy(const FileVersion &later) const;
    // Modified less than `ns` before now (the system's wall clock, which file
    // systems stamp files by); false for a file that could not be looked at.
    bool modifiedWithin(int64_t ns) const;
};

}  // namespace orvex::platform
