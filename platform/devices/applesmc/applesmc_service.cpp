#include "applesmc_service.h"

#include "errno_status.h"
#include "fan_layout.h"
#include "fixed_file_session.h"
#include "key_table_session.h"
#include "sysfs_file.h"

namespace orvex::platform::applesmc {

kern_return_t ApplesmcService::open(std::unique_ptr<SmcSession> &session) {
    // Selecting a key means writing key_at_index, which only root may do.
    SysfsFile selection(dir_ + "/key_at_index", true);
    FanLayout layout = FanLayout::find(dir_);
    if (selection.isOpen()) return KeyTableSession::open(dir_, std::move(selection), std::move(layout), session);
    if (layout.present()) return FixedFileSession::open(std::move(layout), session);
    return statusFromErrno(selection.openError());
}

}  // namespace orvex::platform::applesmc
