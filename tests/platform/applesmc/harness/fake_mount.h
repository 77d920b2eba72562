// Runs the FUSE fake of the applesmc driver's files for a test or a
// benchmark: starts it on a profile, waits until the files are there, and
// stops it again. No GoogleTest here: tests use it through
// fake_device_fixture.h.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvex::test {

// Which driver serves the files: our fake (applesmc_fake, which takes
// --layout) or the kernel's own driver in user space (applesmc_kernel).
enum class Driver { fake, kernel };

class FakeMount {
public:
    // unavailable: FUSE is absent here (see fuseAbsence and stateOfExitedFake);
    // failed: the fake broke, exited with an error or did not mount in time.
    enum class State { mounted, unavailable, failed };

    // Serves `profile` at `mountpoint` (created if missing); `options` go to the driver's program.
    FakeMount(const std::filesystem::path &profile, const std::filesystem::path &mountpoint,
              const std::vector<std::string> &options = {}, Driver driver = Driver::fake);
    ~FakeMount();
    FakeMount(const FakeMount &) = delete;
    FakeMount &operator=(const FakeMount &) = delete;

    State state() const { return state_; }
    const std::string &reason() const { return reason_; }
    const std::filesystem::path &dir() const { return mountpoint_; }

    // The fake's counts of reads and writes per file, e.g. {"write key_at_index", 3}.
    std::map<std::string, unsigned> ops() const;
    unsigned selections() const;
    void resetOps() const;
    // How many times `file` (a name in any folder) was opened.
    unsigned opens(const std::string &file) const;

    // A command for the fake's "/.removal" (sysfs_fuse/file_removal.h):
    // "remove /", "restore 4", "recreate /fan1_input", "stale ESTALE".
    void removal(const std::string &command) const;

private:
    std::filesystem::path mountpoint_;
    pid_t pid_ = -1;
    State state_ = State::failed;
    std::string reason_;
};

// Why FUSE cannot be used here at all, or "" where it can: no /dev/fuse this
// user may open, or no fusermount3 (libfuse mounts through it).
std::string fuseAbsence();

// The state of a fake that exited with `code` (-1: killed) before its files
// appeared, `log` being what it wrote: unavailable only when the kernel
// refused the mount or the device with EPERM, as in a container; else failed.
FakeMount::State stateOfExitedFake(int code, const std::string &log);

}  // namespace orvex::test
