#include "live_profile.h"

#include "../smc_device.h"
#include "profile_file.h"

#include <string>

namespace orvex::platform {

namespace {

struct CheckClock {
    clockid_t id;
    int64_t intervalNs;
};

// The coarse clock is the cheaper read where its steps are fine enough. A
// reading lags the true time by up to one step, so the interval between
// looks is the bound less that step: a call made kStaleNs after a write has
// always looked at the file since.
CheckClock checkClock() {
    static const CheckClock chosen = [] {
        constexpr long kFineEnoughNs = 10'000'000;
        timespec step{};
        if (clock_getres(CLOCK_MONOTONIC_COARSE, &step) == 0 && step.tv_sec == 0 && step.tv_nsec <= kFineEnoughNs)
            return CheckClock{CLOCK_MONOTONIC_COARSE, LiveProfile::kStaleNs - step.tv_nsec};
        if (clock_getres(CLOCK_MONOTONIC, &step) != 0 || step.tv_sec != 0) step = {};
        return CheckClock{CLOCK_MONOTONIC, LiveProfile::kStaleNs - step.tv_nsec};
    }();
    return chosen;
}

}  // namespace

int64_t LiveProfile::now() const {
    timespec t{};
    clock_gettime(clock_, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool LiveProfile::load(const std::string &path, std::string &error) {
    path_ = path;
    // Looked at before reading: a change made while it reads shows at the next look.
    seen_ = FileVersion::of(path);
    if (!loadProfile(path, profile_, error)) return false;
    settled_ = !seen_.modifiedWithin(kTimestampGrainNs);
    CheckClock clock = checkClock();
    clock_ = clock.id;
    intervalNs_ = clock.intervalNs;
    nextCheckNs_ = now() + intervalNs_;
    return true;
}

Profile &LiveProfile::current() {
    int64_t t = now();
    if (t < nextCheckNs_) return profile_;
    nextCheckNs_ = t + intervalNs_;
    FileVersion version = FileVersion::of(path_);
    if (!settled_ || !(version == seen_)) reload(version);
    return profile_;
}

void LiveProfile::reload(const FileVersion &before) {
    Profile fresh;
    std::string error;
    const bool parsed = loadProfile(path_, fresh, error);
    const FileVersion after = FileVersion::of(path_);
    // Changed while it was read: what was read may be a rewrite's first part.
    if (before.changedInPlaceBy(after)) {
        settled_ = false;
        unusableLooks_ = 0;
        return;
    }
    if (parsed) {
        std::string cut = rewriteShortfall(fresh, profile_);
        if (cut.empty()) {
            profile_ = std::move(fresh);
            seen_ = before;
            settled_ = !before.modifiedWithin(kTimestampGrainNs);
            unusableLooks_ = 0;
            return;
        }
        error = path_ + ": " + cut;
    }
    // Unusable: the last good table stays and the next look reads the file
    // again. A rewrite in progress has changed by then; a file that has not
    // is said once, and read again only once it changes.
    unusableLooks_ = before == seen_ && unusableLooks_ > 0 ? unusableLooks_ + 1 : 1;
    seen_ = before;
    if (unusableLooks_ == 2) deviceDiagnostic(error + "; keeping the keys as last read");
    settled_ = unusableLooks_ >= 2 && !before.modifiedWithin(kTimestampGrainNs);
}

}  // namespace orvex::platform
