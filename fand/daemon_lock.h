// One daemon per state file: an exclusive lock (flock) on STATE.lock beside
// the state file, held for the daemon's whole life and taken by --restore
// too, so that neither gives fans back while the other holds them. The
// holder writes its pid into the file, so the one refused can name it (flock
// itself tells nobody who holds it). The file is only ever written in place,
// never replaced: a new file at the path would be a second, free lock.
#pragma once

#include <optional>
#include <string>

#include "unique_fd.h"

namespace orvex::fand {

class DaemonLock {
public:
    // The lock file of the state file `statePath`.
    static std::string pathFor(const std::string &statePath);

    // Takes the lock of `statePath`, making the state folder (0700) and the
    // lock file (0600) when missing. Refuses a folder or file that is a
    // link, not owned by this user or open to others' writes. Nothing, with
    // `problem` as one line, when it cannot be taken: another holds it (named
    // by its pid), or the file is unfit.
    static std::optional<DaemonLock> take(const std::string &statePath, std::string &problem);

    // Whether a process holds the lock of `statePath` now, looked up in the
    // kernel's table of locks (/proc/locks) without taking it, so a daemon
    // that starts meanwhile is never refused. False when the lock file is
    // missing; nothing when the table cannot be read.
    static std::optional<bool> heldNow(const std::string &statePath);

private:
    explicit DaemonLock(files::UniqueFd fd) : fd_(std::move(fd)) {}

    files::UniqueFd fd_;
};

}  // namespace orvex::fand
