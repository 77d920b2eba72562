/*
 * Sheds a process's groups, group id and user id, then reads them back, returning the first
 * failure as text.
 */
#include "switch_user.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvex::test {

// Call it straight after the failure, before another call can overwrite errno.
std::string failedCall(const char *call) { return std::string(call) + ": " + std::strerror(errno); }

std::string switchUser(uid_t uid) {
    gid_t gid = uid;
    // The user id goes last: once setuid has left root, setgroups and setgid to a new group would
    // be refused.
    if (setgroups(0, nullptr) != 0) return failedCall("setgroups");
    if (setgid(gid) != 0) return failedCall("setgid");
    if (setuid(uid) != 0) return failedCall("setuid");
    // Size 0 asks only for the count, so the null list is never written.
    int groups = getgroups(0, nullptr);
    if (groups != 0) return "still in " + std::to_string(groups) + " supplementary groups";
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0) return failedCall("getresuid");
    if (ruid != uid || euid != uid || suid != uid || rgid != gid || egid != gid || sgid != gid)
        return "ids are uid " + std::to_string(ruid) + "/" + std::to_string(euid) + "/" + std::to_string(suid) +
               " gid " + std::to_string(rgid) + "/" + std::to_string(egid) + "/" + std::to_string(sgid);
    return "";
}

}  // namespace orvex::test
