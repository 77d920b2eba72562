/*
 * Decides whether a daemon runs from its lock first and, where the lock tells nothing, from the
 * pid in its status file, then prints that file's contents. showStatus() parses the file before it
 * can judge the pid, and each way out other than a complete print returns 1.
 */
#include "status_query.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "daemon_lock.h"
#include "regular_file.h"
#include "say.h"
#include "status_file.h"
#include "status_report.h"

namespace orvex::fand {
namespace {

constexpr int kNotRunning = 1;

bool exists(const std::string &path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Signal 0 delivers nothing and only tests the pid; EPERM means the process exists but may not be
// signalled by this user, so it counts as alive.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

int notRunning(const std::string &statusPath, bool left) {
    say(left ? "not running (" + statusPath + " was left by a daemon that did not stop cleanly)" : "not running");
    return kNotRunning;
}

}  // namespace

int showStatus(const std::string &statePath, bool json) {
    const std::string path = statusPathFor(statePath);
    // Without the table of locks, the pid in the file says whether it lives.
    const std::optional<bool> held = DaemonLock::heldNow(statePath);
    // An empty optional equals neither false nor true, so an unknown lock state passes this test
    // and is settled by the pid further down.
    if (held == false) return notRunning(path, exists(path));
    if (!exists(path)) {
        if (held == true) {
            say("running, but with no status yet in " + path);
            return kNotRunning;
        }
        return notRunning(path, false);
    }
    files::FileContents contents = files::readRegularFile(path, kStatusSizeLimit);
    if (!contents.error.empty()) {
        say("cannot read the status file " + path + ": " + contents.error);
        return kNotRunning;
    }
    ParsedStatus parsed = parseStatus(contents.bytes);
    if (!parsed.status) {
        say("the status file " + path + " makes no sense: " + parsed.error);
        return kNotRunning;
    }
    if (held != true && !alive(parsed.pid)) return notRunning(path, true);
    const std::string text = json ? statusText(*parsed.status, parsed.pid) : statusReport(*parsed.status, parsed.pid);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Output is buffered, so a failed write may show only at the flush, which then makes the exit
    // status 1.
    return std::fflush(stdout) == 0 ? 0 : kNotRunning;
}

}  // namespace orvex::fand
