// A user without root cannot select keys, so the device serves the fan and
// temperature files: for a machine whose keys are exactly those, the
// unprivileged view on the fake equals the emulator's full view.
#include "as_user.h"
#include "fake_device_fixture.h"
#include "requirements.h"
#include "sensor_file_keys.h"
#include "smc.h"
#include "smc_transcript.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

using namespace orvex::test;

namespace {

class NonRoot : public FakeDeviceTest {
protected:
    // Every test here runs a piece as user nobody.
    void SetUp() override {
        FakeDeviceTest::SetUp();
        REQUIRE_ROOT_TO_SWITCH_USER();
    }
    // Runs `body` on a fresh connection to the fake as user nobody.
    std::string asNobody(const std::function<std::string(io_connect_t)> &body) {
        chmod(dir_.c_str(), 0755);  // let the user reach the mount point
        return asUser(kNobody, [&] { return onFake([&] { return onConnection(body); }); });
    }
};

// On the fake's mainline, 7.3 and 3.x layouts, and on the kernel's own driver.
TEST_F(NonRoot, SensorFileViewEqualsTheEmulatorsFullView) {
    std::vector<DriverRun> runs(std::begin(kMainlineRewriteAndKernel), std::end(kMainlineRewriteAndKernel));
    runs.insert(runs.end(), std::begin(kKernel3xLayouts), std::end(kKernel3xLayouts));
    for (const DriverRun &d : runs) {
        SCOPED_TRACE(d.name);
        useProfile(kSensorFileKeys);
        MOUNT_FAKE(d.options, d.driver);
        std::string emulated = onEmulator([] { return onConnection(walkTranscript); });
        EXPECT_NE(emulated.find("#KEY [ui32] size=4 bytes=00000012 status=00000000\n"), std::string::npos);
        EXPECT_NE(emulated.find("Ts0P [sp78] size=2 bytes=ffc0"), std::string::npos);
        EXPECT_EQ(asNobody(walkTranscript), emulated);
    }
}

TEST_F(NonRoot, SeesOnlyFansAndTemperaturesOfAFullMachine) {
    for (Driver driver : {Driver::fake, Driver::kernel}) {
        SCOPED_TRACE(driver == Driver::kernel ? "kernel's driver" : "fake");
        useProfile(readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt"));
        MOUNT_FAKE({}, driver);
        std::string view = asNobody([](io_connect_t h) {
            std::string text;
            for (const char *key : {"#KEY", "ACID", "FNum", "F1ID", "TC0D", "FS! "}) text += readTranscript(key, h);
            return text;
        });
        // FNum, 2 fans x (Ac Mn Mx Sf Tg ID), "FS! ", 25 sp78 temperatures, "#KEY".
        EXPECT_EQ(view,
                  "#KEY [ui32] size=4 bytes=00000028 status=00000000\n"
                  "ACID [] size=0 bytes= status=00000000\n"
                  "FNum [ui8 ] size=1 bytes=02 status=00000000\n"
                  "F1ID [{fds] size=16 bytes=00000000526967687420202020202000 status=00000000\n"
                  "TC0D [sp78] size=2 bytes=35c0 status=00000000\n"
                  "FS!  [ui16] size=2 bytes=0000 status=00000000\n");
    }
}

TEST_F(NonRoot, WritesAreRefusedAsNotPrivilegedAndChangeNothing) {
    useProfile(kSensorFileKeys);
    MOUNT_FAKE();
    std::string view = asNobody(
        [](io_connect_t h) { return writeTranscript("F0Tg", "0fa0", h) + writeTranscript("FS! ", "0003", h); });
    EXPECT_EQ(view,
              "write F0Tg 0fa0 status=e00002c1 Error: SMCWriteKey() = e00002c1\n\n"
              "write FS!  0003 status=e00002c1 Error: SMCWriteKey() = e00002c1\n\n");
    std::string after = onFake([](/* as root */) {
        return onConnection([](io_connect_t h) { return readTranscript("F0Tg", h) + readTranscript("FS! ", h); });
    });
    EXPECT_EQ(after,
              "F0Tg [fpe2] size=2 bytes=21c0 status=00000000\n"
              "FS!  [ui16] size=2 bytes=0002 status=00000000\n");
}

}  // namespace
