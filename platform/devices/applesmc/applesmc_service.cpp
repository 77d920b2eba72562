/*
 * Opens connections to the applesmc driver's folder, choosing the kind by what the caller may do
 * there. open goes through openReattaching, which calls back into openFolder for the first
 * connection and again whenever the driver has to be found anew. openFolder therefore keeps no
 * state and takes the folder as an argument.
 */
#include "applesmc_service.h"

#include "errno_status.h"
#include "fan_layout.h"
#include "key_table_session.h"
#include "sensor_file_session.h"
#include "sysfs_file.h"

namespace orvex::platform::applesmc {

namespace {

// The key table's files; any of them makes a folder the driver's.
constexpr const char *kKeyTableFiles[] = {
    "key_count",         "key_at_index", "key_at_index_name", "key_at_index_type", "key_at_index_data_length",
    "key_at_index_data",
};

}  // namespace

ApplesmcService::ApplesmcService(std::string dir, std::shared_ptr<const DriverSearch> search, std::string lockFolder)
    : dir_(std::move(dir)), search_(std::move(search)), lockFolder_(std::move(lockFolder)) {
    // The default search returns an empty string for "not found", as the reattaching code expects.
    // It captures its own copy of the folder, because connections share the search and may outlive
    // this object.
    if (!search_) {
        search_ = std::make_shared<const DriverSearch>(
            DriverSearch{"sysfs:" + dir_, [dir = dir_] { return holdsDriverFiles(dir) ? dir : std::string(); }});
    }
}

kern_return_t ApplesmcService::open(std::unique_ptr<SmcSession> &session) {
    return openReattaching(search_, dir_, lockFolder_, session);
}

kern_return_t ApplesmcService::openFolder(const std::string &dir, const std::string &lockFolder,
                                          std::unique_ptr<SmcSession> &session) {
    // Selecting a key means writing key_at_index, which only root may do;
    // only then is the selection lock needed.
    sysfs::SysfsFile selection(dir + "/key_at_index", true);
    FanLayout layout = FanLayout::find(dir);
    if (selection.isOpen()) {
        SelectionLock lock;
        std::string problem;
        // A failed lock ends the open; it does not fall back to the sensor files.
        if (kern_return_t status = SelectionLock::open(dir, lockFolder, lock, problem)) {
            deviceDiagnostic(problem);
            return status;
        }
        return KeyTableSession::open(dir, std::move(selection), std::move(lock), std::move(layout), session);
    }
    if (layout.present()) return SensorFileSession::open(std::move(layout), session);
    // With neither way in, the caller gets the reason key_at_index did not open.
    return sysfs::statusFromErrno(selection.openError());
}

bool ApplesmcService::holdsDriverFiles(const std::string &dir) {
    for (const char *name : kKeyTableFiles)
        if (sysfs::fileExists(dir + "/" + name)) return true;
    return FanLayout::find(dir).present();
}

}  // namespace orvex::platform::applesmc
