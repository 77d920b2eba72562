#include "driver_reattach.h"

#include "applesmc_service.h"
#include "sysfs_file.h"

#include <map>
#include <mutex>

namespace orvex::platform::applesmc {

namespace {

// Where each search last found the driver, and whether it is lost now.
struct FolderState {
    std::string folder;
    bool lost = false;
};

class FolderStates {
public:
    static FolderStates &get() {
        static auto *states = new FolderStates;  // never destroyed: connections may outlive exit
        return *states;
    }

    std::string folder(const std::string &search, const std::string &otherwise) {
        std::lock_guard guard(lock_);
        auto it = states_.find(search);
        return it == states_.end() || it->second.folder.empty() ? otherwise : it->second.folder;
    }
    bool lost(const std::string &search) {
        std::lock_guard guard(lock_);
        auto it = states_.find(search);
        return it != states_.end() && it->second.lost;
    }
    void markLost(const std::string &search, const std::string &dir) {
        std::lock_guard guard(lock_);
        FolderState &state = states_[search];
        if (state.lost) return;
        state.lost = true;
        deviceDiagnostic("applesmc: the driver's files in " + dir + " are gone; calls fail until they are back");
    }
    // Found at `dir`, by a connection `opening` or one that searched again:
    // back when it was lost, or when it moved under a connection.
    void markFound(const std::string &search, const std::string &dir, bool opening) {
        std::lock_guard guard(lock_);
        auto [it, added] = states_.try_emplace(search, FolderState{dir, false});
        FolderState &state = it->second;
        const bool back = !added && (state.lost || (!opening && state.folder != dir));
        state = {dir, false};
        if (back) deviceDiagnostic("applesmc: the driver's files are back in " + dir);
    }

private:
    std::mutex lock_;
    std::map<std::string, FolderState> states_;
};

class ReattachingSession : public SmcSession {
public:
    ReattachingSession(std::shared_ptr<const DriverSearch> search, std::string dir, std::string lockFolder,
                       std::unique_ptr<SmcSession> inner)
        : search_(std::move(search)),
          dir_(std::move(dir)),
          lockFolder_(std::move(lockFolder)),
          inner_(std::move(inner)) {}

    kern_return_t call(const SmcBlock &in, SmcBlock &out) override {
        if (FolderStates::get().lost(search_->name)) reattach();
        const SmcBlock given = out;
        kern_return_t status;
        {
            sysfs::LostFileWatch watch;
            status = inner_->call(in, out);
            if (!watch.sawLostFile()) return status;
        }
        if (!reattach()) {
            FolderStates::get().markLost(search_->name, dir_);
            return status;
        }
        out = given;
        return inner_->call(in, out);
    }

private:
    // Searches again and opens there; false, keeping the old connection, where nothing is found.
    bool reattach() {
        std::string dir = search_->find();
        if (dir.empty()) return false;
        std::unique_ptr<SmcSession> fresh;
        if (ApplesmcService::openFolder(dir, lockFolder_, fresh) != KERN_SUCCESS) return false;
        inner_ = std::move(fresh);
        dir_ = dir;
        FolderStates::get().markFound(search_->name, dir_, false);
        return true;
    }

    std::shared_ptr<const DriverSearch> search_;
    std::string dir_;  // where inner_ is open
    std::string lockFolder_;
    std::unique_ptr<SmcSession> inner_;
};

}  // namespace

kern_return_t openReattaching(std::shared_ptr<const DriverSearch> search, const std::string &dir,
                              const std::string &lockFolder, std::unique_ptr<SmcSession> &session) {
    // Where the last connection found the driver, which may have moved since the lookup.
    std::string at = FolderStates::get().folder(search->name, dir);
    std::unique_ptr<SmcSession> inner;
    kern_return_t status = ApplesmcService::openFolder(at, lockFolder, inner);
    if (status != KERN_SUCCESS) {
        std::string again = search->find();
        if (again.empty() || again == at) return status;
        at = again;
        if (kern_return_t second = ApplesmcService::openFolder(at, lockFolder, inner)) return second;
    }
    FolderStates::get().markFound(search->name, at, true);
    session = std::make_unique<ReattachingSession>(std::move(search), at, lockFolder, std::move(inner));
    return KERN_SUCCESS;
}

}  // namespace orvex::platform::applesmc
