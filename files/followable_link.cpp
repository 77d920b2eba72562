/*
 * Judges a link purely from the stat data handed in and words the refusal; neither function
 * touches the file system.
 */
#include "followable_link.h"

namespace orvex::files {

bool mayFollowLink(const struct stat &link, const struct stat &folder, uid_t follower) {
    if (link.st_uid == follower) return true;
    constexpr mode_t kOpenSticky = S_ISVTX | S_IWOTH;
    // Both bits must be set: mode 1777 goes on to the owner test, while 0777 or 1755 lets the link
    // through.
    if ((folder.st_mode & kOpenSticky) != kOpenSticky) return true;
    return link.st_uid == folder.st_uid;
}

std::string linkRefusal(const std::string &link, const std::string &given) {
    std::string where = link == given ? link : link + " (on the way from " + given + ")";
    return "refusing to follow the link " + where +
           ": it is in a sticky folder others may write, and neither you nor the folder's owner owns it";
}

}  // namespace orvex::files
