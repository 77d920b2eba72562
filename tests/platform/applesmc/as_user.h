// Runs a piece of a test as another user, in a forked child.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace orvex::test {

inline constexpr uid_t kNobody = 65534;

// What `body` returns when run as `uid` (group the same number), or
// "child failed: ..." if the switch or the child failed.
std::string asUser(uid_t uid, const std::function<std::string()> &body);

}  // namespace orvex::test
