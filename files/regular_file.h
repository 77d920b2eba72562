// Reading a whole file that must be a regular one, within a size limit: a
// device, FIFO or folder given by mistake is refused at once instead of
// blocking the reader or feeding it without end.
#pragma once

#include <cstddef>
#include <string>

namespace orvex::files {

struct FileContents {
    std::string bytes;
    // Empty on success, else why the file was not read, to follow its name:
    // "not a regular file (a FIFO)", "larger than 16 MiB", or the system's
    // reason ("No such file or directory").
    std::string error;
};

// Reads the file `path` leads to (through symbolic links). It is opened
// without blocking and checked with fstat before anything is read; a file
// over `limit` bytes is refused from its size, and at most limit + 1 bytes
// are ever read, so one that grows meanwhile is refused too. Memory stays
// within about twice the file's size.
FileContents readRegularFile(const std::string &path, size_t limit);

}  // namespace orvex::files
