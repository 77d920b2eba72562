// The FUSE fake of the applesmc driver's files in a test: a fixture that
// mounts it, and the checks that skip or fail a test without it.
#pragma once

#include "fake_mount.h"
#include "requirements.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvex::test {

// One driver a test runs on: our fake with its options, or the kernel's own.
struct DriverRun {
    const char *name;  // for the test's trace
    Driver driver;
    std::vector<std::string> options;
};

// The fake's mainline and 7.3 layouts, and the kernel's own mainline driver.
inline const DriverRun kMainlineRewriteAndKernel[] = {{"mainline layout", Driver::fake, {}},
                                                      {"7.3 layout", Driver::fake, {"--layout=7.3"}},
                                                      {"kernel's driver", Driver::kernel, {}}};

// The fake's layouts of 2.6.37 to 3.x, one per way of showing temperatures.
inline const DriverRun kKernel3xLayouts[] = {{"3.x-unsigned layout", Driver::fake, {"--layout=3.x-unsigned"}},
                                             {"3.x-sp78 layout", Driver::fake, {"--layout=3.x-sp78"}},
                                             {"3.x-index layout", Driver::fake, {"--layout=3.x-index"}}};

// A scratch folder and profile (as StandInTest) that can also be served
// by the fake; each run picks its device.
class FakeDeviceTest : public StandInTest {
protected:
    // Mounts the fake on the profile as it is now; use through MOUNT_FAKE.
    void mountFake(const std::vector<std::string> &options = {}, Driver driver = Driver::fake);
    std::string onFake(const std::function<std::string()> &body) const;
    // `body` on the fake as user nobody, in a child of its own; the scratch
    // folder is opened to others so that the user reaches the mount point.
    std::string onFakeAsNobody(const std::function<std::string()> &body) const;
    std::string onEmulator(const std::function<std::string()> &body) const;
    std::string sysfsDevice() const { return "sysfs:" + fake_->dir().string(); }

    std::optional<FakeMount> fake_;
};

}  // namespace orvex::test

// Mounts the fake for a FakeDeviceTest, or skips or fails the test.
#define MOUNT_FAKE(...)         \
    do {                        \
        mountFake(__VA_ARGS__); \
        REQUIRE_FAKE(*fake_);   \
    } while (0)

// Skips the test where FUSE is absent (fails it under SMC_REQUIRE_FUSE=1);
// always fails it if the fake broke.
#define REQUIRE_FAKE(mount)                                                                       \
    do {                                                                                          \
        REQUIRE_OR_SKIP((mount).state() != ::orvex::test::FakeMount::State::unavailable,          \
                        "FUSE is not available here: " << (mount).reason());                      \
        ASSERT_EQ((mount).state(), ::orvex::test::FakeMount::State::mounted) << (mount).reason(); \
    } while (0)
