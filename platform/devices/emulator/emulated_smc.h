// An SMC emulated from a profile file: answers commands 5, 6, 8 and 9 as a
// real SMC does, with faults injected by the profile's directives, and keeps
// its writes in the file. Every connection to the same file is a connection
// to one SMC: a write by any of them, in any process, shows in all.
#pragma once

#include "../smc_device.h"
#include "live_profile.h"
#include "profile.h"

#include <memory>
#include <string>

namespace orvex::platform {

class EmulatedSmcService : public SmcService {
public:
    // Loads the profile at `path`; returns null with `error` set if it is unusable.
    static std::shared_ptr<EmulatedSmcService> load(const std::string &path, std::string &error);

    kern_return_t lookupStatus() const override;
    // Every connection starts from the file as it is now and follows it.
    kern_return_t open(std::unique_ptr<SmcSession> &session) override;

private:
    EmulatedSmcService(std::string path, Profile profile) : path_(std::move(path)), profile_(std::move(profile)) {}

    std::string path_;
    Profile profile_;
};

class EmulatedSmcSession : public SmcSession {
public:
    explicit EmulatedSmcSession(LiveProfile profile) : profile_(std::move(profile)) {}

    kern_return_t call(const SmcBlock &in, SmcBlock &out) override;

private:
    LiveProfile profile_;
};

}  // namespace orvex::platform
