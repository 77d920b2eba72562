// A connection's copy of a profile, kept in step with the file it came
// from: the emulated SMC is one piece of hardware for every connection and
// process that opens the same profile.
#pragma once

#include "profile.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>

namespace orvex::platform {

class LiveProfile {
public:
    // A write by any connection or process shows in every other one within this.
    static constexpr int64_t kStaleNs = 100'000'000;

    // Reads the profile at `path`; false with `error` set if it is unusable.
    bool load(const std::string &path, std::string &error);

    const std::string &path() const { return path_; }
    // The table as last read, without looking at the file.
    Profile &table() { return profile_; }

    // The table, first re-read if the file changed since it was last looked
    // at. The file is looked at (one stat) at most once per check interval;
    // between looks this costs one monotonic clock read. A changed file that
    // is unusable leaves the last good table in place and gives one
    // diagnostic line, and no more until the file changes again.
    Profile &current();

private:
    // What tells one version of the file from another; a file that cannot
    // be looked at is told by its errno alone.
    struct Identity {
        int error = 0;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const Identity &other) const;
    };
    static Identity identify(const std::string &path);
    int64_t now() const;
    void reload(const Identity &seen);

    std::string path_;
    Profile profile_;
    Identity seen_;  // of the file when last looked at, usable or not
    clockid_t clock_ = CLOCK_MONOTONIC;
    int64_t intervalNs_ = kStaleNs;
    int64_t nextCheckNs_ = 0;
};

}  // namespace orvex::platform
