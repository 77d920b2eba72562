#include "daemon_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bounded_lock.h"
#include "link_target.h"
#include "regular_file.h"

namespace orvex::fand {
namespace {

// The holder writes its pid the moment it has the lock; a newcomer that
// finds the lock held waits this long at most for the number to appear.
constexpr auto kPidWait = std::chrono::milliseconds(500);
constexpr auto kPidPoll = std::chrono::milliseconds(5);
// The kernel's table of locks, one a line; far more than a machine holds.
constexpr const char *kLockTable = "/proc/locks";
constexpr size_t kLockTableLimit = 4 * 1024 * 1024;

std::string reason() { return std::strerror(errno); }

// Ours, and nobody else may write it (or, for the file, read it either).
bool closedToOthers(const struct stat &st, mode_t others) {
    return st.st_uid == ::geteuid() && (st.st_mode & others) == 0;
}

// The pid written in the lock file when that process still runs, else 0: a
// holder killed outright leaves its number behind for the next one to
// overwrite.
pid_t livePidIn(int fd) {
    char text[24] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) return 0;
    char *end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (pid <= 0 || *end != '\n') return 0;
    const bool alive = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    return alive ? static_cast<pid_t>(pid) : 0;
}

pid_t waitForHolder(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kPidWait;
    for (;;) {
        if (pid_t pid = livePidIn(fd)) return pid;
        if (std::chrono::steady_clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(kPidPoll);
    }
}

// Replaces the file's contents with our pid, in place: the lock lives on this
// file's inode, so the file is never replaced by another. It matters only
// while we live, so it is not flushed to disk.
bool writePid(int fd) {
    const std::string text = std::to_string(::getpid()) + "\n";
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

}  // namespace

namespace {

// Whether the lock table lists a flock on the file `st` describes.
bool listsFlockOn(const std::string &table, const struct stat &st) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953383 0 EOF"; a waiter's line
    // has "->" after the number and holds nothing.
    size_t start = 0;
    while (start < table.size()) {
        size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        const std::string line = table.substr(start, end - start);
        start = end + 1;
        char kind[16] = {};
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        long pid = 0;
        if (std::sscanf(line.c_str(), "%*d: %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &major, &minor, &inode) == 5 &&
            std::strcmp(kind, "FLOCK") == 0 && major == ::major(st.st_dev) && minor == ::minor(st.st_dev) &&
            inode == st.st_ino)
            return true;
    }
    return false;
}

// The kernel makes the table a page at a time, each read anew: a lock taken
// or released meanwhile shifts the lines, so one read can miss a line that
// was there all along. A lock seen in any of a few readings is held.
constexpr int kTableReadings = 3;

}  // namespace

std::optional<bool> DaemonLock::heldNow(const std::string &statePath) {
    struct stat st {};
    if (::stat(pathFor(statePath).c_str(), &st) != 0)
        return errno == ENOENT ? std::optional<bool>(false) : std::nullopt;
    for (int reading = 0; reading < kTableReadings; ++reading) {
        files::FileContents table = files::readRegularFile(kLockTable, kLockTableLimit);
        if (!table.error.empty()) return std::nullopt;
        if (listsFlockOn(table.bytes, st)) return true;
    }
    return false;
}

std::string DaemonLock::pathFor(const std::string &statePath) { return statePath + ".lock"; }

std::optional<DaemonLock> DaemonLock::take(const std::string &statePath, std::string &problem) {
    const std::string path = pathFor(statePath), folder = files::folderOf(path);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = "cannot make the state folder " + folder + ": " + reason();
        return std::nullopt;
    }
    files::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!dir.valid() && errno != ELOOP && errno != ENOTDIR) {
        problem = "cannot open the state folder " + folder + ": " + reason();
        return std::nullopt;
    }
    if (!dir.valid() || ::fstat(dir.get(), &st) != 0 || !closedToOthers(st, S_IWGRP | S_IWOTH)) {
        problem = "the state folder " + folder + " is not a folder of this user's closed to others' writes; refused";
        return std::nullopt;
    }
    files::UniqueFd fd(
        ::openat(dir.get(), files::nameIn(path).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd.valid() && errno != ELOOP) {
        problem = "cannot open the lock file " + path + ": " + reason();
        return std::nullopt;
    }
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !closedToOthers(st, 077)) {
        problem = "the lock file " + path + " is not a regular file of this user's closed to others; refused";
        return std::nullopt;
    }
    switch (files::tryLockExclusive(fd.get())) {
    case files::LockOutcome::held:
        if (!writePid(fd.get())) {
            problem = "cannot write the pid into the lock file " + path + ": " + reason();
            return std::nullopt;
        }
        return DaemonLock(std::move(fd));
    case files::LockOutcome::busy:
        if (pid_t holder = waitForHolder(fd.get()))
            problem = "another smc-fand (pid " + std::to_string(holder) + ") holds " + path;
        else
            problem = "another smc-fand holds " + path;
        return std::nullopt;
    case files::LockOutcome::failed: break;
    }
    problem = "cannot lock " + path + ": " + reason();
    return std::nullopt;
}

}  // namespace orvex::fand
