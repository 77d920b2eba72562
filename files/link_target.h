// The file a path leads to once its symbolic links are followed: the file a
// writer replaces, in the folder where its temporary file belongs.
#pragma once

#include <sys/stat.h>

#include <string>

namespace orvex::files {

struct LinkTarget {
    std::string path;  // the file itself, through no link; empty on error
    bool exists = false;
    struct stat status {};  // lstat of `path` when it exists
    std::string error;      // one sentence naming the given path
};

// Follows `path` through symbolic links (at most 40, as the kernel does) to a
// file that is not a link, walking it name by name: every link on the way,
// in its folders as at its end, is read here and followed only where the
// kernel's protected_symlinks rule allows (followable_link.h); one planted
// by another user in a sticky folder that anyone may write is refused. The
// result's path holds no link, and "." and ".." are walked. A missing file
// at the end is no error: `exists` is false and `path` is where a new file
// would go (a dangling link's target). A relative link is read against the
// folder of the link.
LinkTarget followLinks(const std::string &path);

// The same walk through the folders of `path`, keeping its last name as it
// is, link or not (`status` is its lstat): where mkdir, unlink or an
// O_NOFOLLOW open of `path` would act, with every link before it checked.
LinkTarget followFolderLinks(const std::string &path);

// The folder holding `path` ("." for a bare name) and the name in it.
std::string folderOf(const std::string &path);
std::string nameIn(const std::string &path);

}  // namespace orvex::files
