// The kernel's applesmc driver behind "AppleSMC": its folder of files
// (/sys/devices/platform/applesmc.768, or a stand-in folder for tests).
// A connection that may select keys sees the whole key table; one that may
// not (a user without root) sees the keys behind the fan and temperature files.
#pragma once

#include "../smc_device.h"
#include "selection_lock.h"

#include <string>

namespace orvex::platform::applesmc {

class ApplesmcService : public SmcService {
public:
    // `lockFolder` holds the selection lock files (see selection_lock.h).
    explicit ApplesmcService(std::string dir, std::string lockFolder = SelectionLock::kDefaultFolder)
        : dir_(std::move(dir)), lockFolder_(std::move(lockFolder)) {}

    kern_return_t open(std::unique_ptr<SmcSession> &session) override;

    // Whether `dir` holds any of the driver's files: the key table's
    // (key_count, key_at_index*) or fan and temperature files, there or in hwmon/hwmonN/.
    static bool holdsDriverFiles(const std::string &dir);

private:
    std::string dir_;
    std::string lockFolder_;
};

}  // namespace orvex::platform::applesmc
