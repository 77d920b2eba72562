// A connection's copy of a profile, kept in step with the file it came
// from: the emulated SMC is one piece of hardware for every connection and
// process that opens the same profile.
#pragma once

#include "file_version.h"
#include "profile.h"

#include <time.h>

#include <cstdint>
#include <string>

namespace orvex::platform {

class LiveProfile {
public:
    // A write by any connection or process shows in every other one within this.
    static constexpr int64_t kStaleNs = 100'000'000;
    // The coarsest steps in which file systems keep a file's modification
    // time (a second on some, a few milliseconds on most).
    static constexpr int64_t kTimestampGrainNs = 1'000'000'000;

    // Reads the profile at `path`; false with `error` set if it is unusable.
    bool load(const std::string &path, std::string &error);

    const std::string &path() const { return path_; }
    // The table as last read, without looking at the file.
    Profile &table() { return profile_; }

    // The table, first re-read if the file changed since it was last looked
    // at. The file is looked at (one stat) at most once per check interval;
    // between looks this costs one monotonic clock read. A file changed
    // within the last kTimestampGrainNs is read again at each look, since it
    // may change again with its size and time stamp as they were (a rewrite
    // in place of as many bytes, in one tick of the file system's clock).
    //
    // A changed file that is unusable leaves the last good table in place
    // and is read again at the next look. Unusable is: unreadable, not
    // parseable, changed in place while it was read, or holding what a file
    // rewritten in place (`cat new > profile`) holds only before it is whole
    // (rewriteShortfall() in profile.h). One still unusable, unchanged, at
    // the next look gives one diagnostic line, and no more until the file
    // changes again; a rewrite in progress, changing at every look, stays
    // silent.
    Profile &current();

    // Looks at the file at every call of current(), for tests that step
    // through a rewrite; call after load().
    void lookAtEveryCall() { intervalNs_ = nextCheckNs_ = 0; }

private:
    int64_t now() const;
    void reload(const FileVersion &before);

    std::string path_;
    Profile profile_;
    FileVersion seen_;       // of the file as last read, usable or not
    bool settled_ = true;    // false: read the file again at the next look, changed or not
    int unusableLooks_ = 0;  // looks in a row that found the file at seen_ unusable
    clockid_t clock_ = CLOCK_MONOTONIC;
    int64_t intervalNs_ = kStaleNs;
    int64_t nextCheckNs_ = 0;
};

}  // namespace orvex::platform
