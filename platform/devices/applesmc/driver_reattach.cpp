#include "driver_reattach.h"

#include "applesmc_service.h"
#include "sysfs_file.h"

#include <atomic>
#include <map>
#include <mutex>

namespace orvex::platform::applesmc {

namespace {

// Where each search last found the driver, and whether it is lost now.
// Every call of a connection asks the latter, so it is an atomic flag.
struct FolderState {
    std::string folder;  // under FolderStates' lock
    std::atomic<bool> lost{false};
};

class FolderStates {
public:
    static FolderStates &get() {
        static auto *states = new FolderStates;  // never destroyed: connections may outlive exit
        return *states;
    }

    // The state of `search`, made with `dir` as its folder the first time.
    std::shared_ptr<FolderState> of(const std::string &search, const std::string &dir) {
        std::lock_guard guard(lock_);
        std::shared_ptr<FolderState> &state = states_[search];
        if (!state) {
            state = std::make_shared<FolderState>();
            state->folder = dir;
        }
        return state;
    }
    std::string folder(const FolderState &state) {
        std::lock_guard guard(lock_);
        return state.folder;
    }
    void markLost(FolderState &state, const std::string &dir) {
        std::lock_guard guard(lock_);
        if (state.lost) return;
        state.lost = true;
        deviceDiagnostic("applesmc: the driver's files in " + dir + " are gone; calls fail until they are back");
    }
    // Found at `dir`, by a connection `opening` or one that searched again:
    // back when it was lost, or when it moved under a connection.
    void markFound(FolderState &state, const std::string &dir, bool opening) {
        std::lock_guard guard(lock_);
        const bool back = state.lost || (!opening && state.folder != dir);
        state.folder = dir;
        state.lost = false;
        if (back) deviceDiagnostic("applesmc: the driver's files are back in " + dir);
    }

private:
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<FolderState>> states_;
};

class ReattachingSession : public SmcSession {
public:
    ReattachingSession(std::shared_ptr<const DriverSearch> search, std::shared_ptr<FolderState> state, std::string dir,
                       std::string lockFolder, std::unique_ptr<SmcSession> inner)
        : search_(std::move(search)),
          state_(std::move(state)),
          dir_(std::move(dir)),
          lockFolder_(std::move(lockFolder)),
          inner_(std::move(inner)) {}

    kern_return_t call(const SmcBlock &in, SmcBlock &out) override {
        // While the folder is lost, each call searches first, and only once.
        const bool searched = state_->lost && !reattach();
        const SmcBlock given = out;
        kern_return_t status;
        {
            sysfs::LostFileWatch watch;
            status = inner_->call(in, out);
            if (!watch.sawLostFile()) return status;
        }
        if (searched || !reattach()) {
            FolderStates::get().markLost(*state_, dir_);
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
        FolderStates::get().markFound(*state_, dir_, false);
        return true;
    }

    std::shared_ptr<const DriverSearch> search_;
    std::shared_ptr<FolderState> state_;
    std::string dir_;  // where inner_ is open
    std::string lockFolder_;
    std::unique_ptr<SmcSession> inner_;
};

}  // namespace

kern_return_t openReattaching(std::shared_ptr<const DriverSearch> search, const std::string &dir,
                              const std::string &lockFolder, std::unique_ptr<SmcSession> &session) {
    FolderStates &states = FolderStates::get();
    std::shared_ptr<FolderState> state = states.of(search->name, dir);
    // Where the last connection found the driver, which may have moved since the lookup.
    std::string at = states.folder(*state);
    std::unique_ptr<SmcSession> inner;
    kern_return_t status = ApplesmcService::openFolder(at, lockFolder, inner);
    if (status != KERN_SUCCESS) {
        std::string again = search->find();
        if (again.empty() || again == at) return status;
        at = again;
        if (kern_return_t second = ApplesmcService::openFolder(at, lockFolder, inner)) return second;
    }
    states.markFound(*state, at, true);
    session =
        std::make_unique<ReattachingSession>(std::move(search), std::move(state), at, lockFolder, std::move(inner));
    return KERN_SUCCESS;
}

}  // namespace orvex::platform::applesmc
