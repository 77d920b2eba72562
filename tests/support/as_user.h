// Runs a piece of a test in a forked child, as another user or as this one,
// within a time bound: a fault that would hang or kill the test program then
// fails the test instead.
#pragma once

#include "switch_user.h"

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace orvex::test {

inline constexpr std::chrono::milliseconds kChildBound = std::chrono::seconds(60);

struct ChildRun {
    bool ok = false;
    std::string text;  // what the body returned, or why the child failed
};

// Runs `body` in a forked child and returns what it returned. The child
// fails when the body throws (the text is the exception's message), dies,
// or is still running after `bound` (it is then killed).
ChildRun inChild(const std::function<std::string()> &body, std::chrono::milliseconds bound = kChildBound);

// What `body` returns when run in a forked child (see inChild). A child that
// failed adds a failure to the calling test and gives "child failed: ...".
std::string fromChild(const std::function<std::string()> &body, std::chrono::milliseconds bound = kChildBound);

// Waits for `child`, forked by the test itself, to end, at most `bound`: its
// wait status, or nothing if it was still running (it is then killed and
// reaped) or could not be waited for.
std::optional<int> waitForChild(pid_t child, std::chrono::milliseconds bound = kChildBound);

// What `body` returns when run as `uid` (see switchUser) in a forked child.
// A child that could not switch or failed adds a failure to the calling test
// and gives "child failed: ..."; the body never runs under the old ids.
std::string asUser(uid_t uid, const std::function<std::string()> &body);

}  // namespace orvex::test
