#include "live_profile.h"

#include "../smc_device.h"
#include "profile_file.h"

#include <cerrno>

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

bool LiveProfile::Identity::operator==(const Identity &other) const {
    return error == other.error && device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

LiveProfile::Identity LiveProfile::identify(const std::string &path) {
    struct stat st {};
    Identity id;
    if (stat(path.c_str(), &st) != 0) {
        id.error = errno;
        return id;
    }
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    return id;
}

int64_t LiveProfile::now() const {
    timespec t{};
    clock_gettime(clock_, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool LiveProfile::load(const std::string &path, std::string &error) {
    path_ = path;
    // Looked at before reading: a change made while it reads shows at the next look.
    seen_ = identify(path);
    if (!loadProfile(path, profile_, error)) return false;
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
    Identity id = identify(path_);
    if (!(id == seen_)) reload(id);
    return profile_;
}

void LiveProfile::reload(const Identity &seen) {
    seen_ = seen;
    Profile fresh;
    std::string error;
    if (loadProfile(path_, fresh, error))
        profile_ = std::move(fresh);
    else
        deviceDiagnostic(error + "; keeping the keys as last read");
}

}  // namespace orvex::platform
