// Things at a path that are not regular files, made in a scratch folder: a
// table for tests of what readers and writers of whole files refuse.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orvex::test {

struct SpecialFile {
    mode_t type;       // S_IFCHR, S_IFIFO, S_IFSOCK or S_IFDIR
    const char *kind;  // as refusals name it: "a FIFO"
};

// One of each kind (the character device is /dev/null's twin, which needs root).
const std::vector<SpecialFile> &specialFiles();

// Makes `file` at `path`; false if the system refused.
bool makeSpecialFile(const SpecialFile &file, const std::string &path);

// The type bits of what is at `path` (not following a link), or 0.
mode_t typeAt(const std::string &path);

}  // namespace orvex::test
