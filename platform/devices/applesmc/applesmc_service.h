// The kernel's applesmc driver behind "AppleSMC": its folder of files
// (/sys/devices/platform/applesmc.768, or a stand-in folder for tests).
// A connection that may select keys sees the whole key table; one that may
// not (a user without root) sees the keys behind the fan and temperature files.
#pragma once

#include "../smc_device.h"

#include <string>

namespace orvex::platform::applesmc {

class ApplesmcService : public SmcService {
public:
    explicit ApplesmcService(std::string dir) : dir_(std::move(dir)) {}

    kern_return_t open(std::unique_ptr<SmcSession> &session) override;

private:
    std::string dir_;
};

}  // namespace orvex::platform::applesmc
