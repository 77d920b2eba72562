// Runs the FUSE fake of the applesmc driver's files for a test: starts it on
// a profile, waits until the files are there, and stops it again.
#pragma once

#include "stand_in_fixture.h"
#include "requirements.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvex::test {

class FakeMount {
public:
    // unavailable: FUSE is absent here (see fuseAbsence and stateOfExitedFake);
    // failed: the fake broke, exited with an error or did not mount in time.
    enum class State { mounted, unavailable, failed };

    // Serves `profile` at `mountpoint` (created if missing); `options` go to the fake.
    FakeMount(const std::filesystem::path &profile, const std::filesystem::path &mountpoint,
              const std::vector<std::string> &options = {});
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

// A scratch folder and profile (as StandInTest) that can also be served
// by the fake; each run picks its device.
class FakeDeviceTest : public StandInTest {
protected:
    // Mounts the fake on the profile as it is now; use through MOUNT_FAKE.
    void mountFake(const std::vector<std::string> &options = {});
    std::string onFake(const std::function<std::string()> &body) const;
    std::string onEmulator(const std::function<std::string()> &body) const;
    std::string sysfsDevice() const { return "sysfs:" + fake_->dir().string(); }

    std::optional<FakeMount> fake_;
};

}  // namespace orvex::test

// Mounts the fake for a FakeDeviceTest, or skips or fails the test.
#define MOUNT_FAKE(...)                  \
    do {                                 \
        mountFake(__VA_ARGS__);          \
        REQUIRE_FAKE(*fake_);            \
    } while (0)

// Skips the test where FUSE is absent (fails it under SMC_REQUIRE_FUSE=1);
// always fails it if the fake broke.
#define REQUIRE_FAKE(mount)                                                                       \
    do {                                                                                          \
        REQUIRE_OR_SKIP((mount).state() != ::orvex::test::FakeMount::State::unavailable,          \
                        "FUSE is not available here: " << (mount).reason());                      \
        ASSERT_EQ((mount).state(), ::orvex::test::FakeMount::State::mounted) << (mount).reason(); \
    } while (0)
