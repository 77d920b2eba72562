// Which symbolic links a writer follows: the kernel's protected_symlinks
// rule, applied by our own path walk (link_target.h), which the kernel does
// not check when it only reads the links for us.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace orvex::files {

// Whether `follower` may follow the link `link` (its lstat) that lies in the
// folder `folder` (its stat): always, unless the folder is sticky and anyone
// may write it; then only a link of the follower's own or of the folder's
// owner. Root is held to it too, as the kernel holds it.
bool mayFollowLink(const struct stat &link, const struct stat &folder, uid_t follower);

// The one line refusing the link `link`, met on the way from `given` (not
// repeated when the same).
std::string linkRefusal(const std::string &link, const std::string &given);

}  // namespace orvex::files
