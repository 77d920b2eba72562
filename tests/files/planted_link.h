// Folders that others may write, sticky as /tmp is, and links in them owned
// by whichever user a case needs: what a writer may and may not follow.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace orvex::test {

// Neither root nor nobody (kNobody): a third user who plants links.
inline constexpr uid_t kAnotherUser = 65533;

// Makes the folder `path` with `mode` (01777: as /tmp), owned by `owner`.
// "" on success, else what failed.
std::string makeFolder(const std::filesystem::path &path, mode_t mode, uid_t owner);

// Makes a symbolic link at `link` to `target`, owned by `owner` (lchown, so
// root is needed for another's). "" on success, else what failed.
std::string plantLink(const std::filesystem::path &target, const std::filesystem::path &link, uid_t owner);

}  // namespace orvex::test
