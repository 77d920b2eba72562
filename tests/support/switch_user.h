// Becoming another user, for a test's or a benchmark's child process.
#pragma once

#include <sys/types.h>

#include <string>

namespace orvex::test {

inline constexpr uid_t kNobody = 65534;

// Switches this process to `uid` with group the same number and no
// supplementary groups, as `setpriv --clear-groups` does, then checks that
// real, effective and saved ids are the target and no group is left.
// "" on success, else what went wrong.
std::string switchUser(uid_t uid);

// "CALL: the text of errno", for a system call that failed.
std::string failedCall(const char *call);

}  // namespace orvex::test
