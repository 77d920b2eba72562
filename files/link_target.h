// The file a path leads to once its symbolic links are followed: the file a
// writer replaces, in the folder where its temporary file belongs.
#pragma once

#include <sys/stat.h>

#include <string>

namespace orvex::files {

struct LinkTarget {
    std::string path;  // the file itself, never a link; empty on error
    bool exists = false;
    struct stat status {};  // lstat of `path` when it exists
    std::string error;      // one sentence naming the given path
};

// Follows `path` through symbolic links (at most 40, as the kernel does) to a
// file that is not a link. A missing file at the end is no error: `exists` is
// false and `path` is where a new file would go (a dangling link's target).
// A relative link is read against the folder of the link.
LinkTarget followLinks(const std::string &path);

// The folder holding `path` ("." for a bare name) and the name in it.
std::string folderOf(const std::string &path);
std::string nameIn(const std::string &path);

}  // namespace orvex::files
