// The kernel's applesmc driver behind "AppleSMC": its folder of files
// (/sys/devices/platform/applesmc.768, or a stand-in folder for tests).
// A connection that may select keys sees the whole key table; one that may
// not (a user without root) sees the keys behind the fan and temperature
// files. A connection carries on when the driver's files go away and come
// back (driver_reattach.h).
#pragma once

#include "../smc_device.h"
#include "driver_reattach.h"
#include "selection_lock.h"

#include <memory>
#include <string>

namespace orvex::platform::applesmc {

class ApplesmcService : public SmcService {
public:
    // `dir` as `search` found it (by default: `dir` itself, while it holds
    // the driver's files); `lockFolder` holds the selection lock files (see selection_lock.h).
    explicit ApplesmcService(std::string dir, std::shared_ptr<const DriverSearch> search = nullptr,
                             std::string lockFolder = SelectionLock::kDefaultFolder);

    kern_return_t open(std::unique_ptr<SmcSession> &session) override;

    // A connection to the driver's files in `dir` as they are now, with no
    // search again: over the key table where key_at_index opens for writing.
    static kern_return_t openFolder(const std::string &dir, const std::string &lockFolder,
                                    std::unique_ptr<SmcSession> &session);

    // Whether `dir` holds any of the driver's files: the key table's
    // (key_count, key_at_index*) or fan and temperature files, there or in hwmon/hwmonN/.
    static bool holdsDriverFiles(const std::string &dir);

private:
    std::string dir_;
    std::shared_ptr<const DriverSearch> search_;
    std::string lockFolder_;
};

}  // namespace orvex::platform::applesmc
