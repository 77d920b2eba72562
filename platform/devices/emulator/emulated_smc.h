// An SMC emulated from a profile file: answers commands 5, 6, 8 and 9 as a
// real SMC does, with faults injected by the profile's directives, and keeps
// its writes in the file.
#pragma once

#include "../smc_device.h"
#include "profile.h"

#include <memory>
#include <string>

namespace orvex::platform {

class EmulatedSmcService : public SmcService {
public:
    // Loads the profile at `path`; returns null with `error` set if it is unusable.
    static std::shared_ptr<EmulatedSmcService> load(const std::string &path, std::string &error);

    kern_return_t lookupStatus() const override;
    // Every connection starts from the file as it is now.
    kern_return_t open(std::unique_ptr<SmcSession> &session) override;

private:
    EmulatedSmcService(std::string path, Profile profile) : path_(std::move(path)), profile_(std::move(profile)) {}

    std::string path_;
    Profile profile_;
};

class EmulatedSmcSession : public SmcSession {
public:
    EmulatedSmcSession(std::string path, Profile profile) : path_(std::move(path)), profile_(std::move(profile)) {}

    kern_return_t call(const SmcBlock &in, SmcBlock &out) override;

private:
    kern_return_t keyInfo(const SmcBlock &in, SmcBlock &out) const;
    kern_return_t readBytes(const SmcBlock &in, SmcBlock &out) const;
    kern_return_t keyAtIndex(const SmcBlock &in, SmcBlock &out) const;
    kern_return_t writeBytes(const SmcBlock &in, SmcBlock &out);

    std::string path_;
    Profile profile_;
};

}  // namespace orvex::platform
