// The device on the fake's macsmc_hwmon rows: no key table, so root sees
// what user nobody sees, the sensor files served as the keys that label
// them; writes go to fanN_target alone. The files' own texts are
// fake_layouts_test's.
#include "as_user.h"
#include "fake_device_fixture.h"
#include "requirements.h"
#include "smc.h"
#include "smc_transcript.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

using namespace orvex::test;

namespace {

using Body = std::function<std::string(io_connect_t)>;

const std::string kOk = "status=00000000";

class MacsmcDevice : public FakeDeviceTest {
protected:
    void SetUp() override {
        FakeDeviceTest::SetUp();
        REQUIRE_ROOT_TO_SWITCH_USER();
        useProfile(readFile(SMC_PROFILE_DIR "/macbookpro-t2.txt"));
    }
    std::string asNobody(const Body &body) {
        return onFakeAsNobody([&] { return onConnection(body); });
    }
    std::string asRoot(const Body &body) {
        return onFake([&] { return onConnection(body); });
    }
    std::string mounted(const char *file) const { return readFile(fake_->dir() / "hwmon/hwmon3" / file); }
};

std::string reads(io_connect_t h, const std::vector<const char *> &keys) {
    std::string text;
    for (const char *key : keys) text += readTranscript(key, h);
    return text;
}

// Fans as fpe2 of the driver's rpm, temperatures as sp78, power and voltage
// as "flt " in W and V; no F%dID behind "Fan %d", no mode key, no "FS! ".
TEST_F(MacsmcDevice, KeysAreTheLabelsAlikeAsRootAndWithout) {
    MOUNT_FAKE({"--layout=macsmc"});
    Body body = [](io_connect_t h) {
        return reads(h, {"FNum", "F0Ac", "F0Mn", "F1Mx", "F1Tg", "F0ID", "F1Md", "FS! ", "TA0P", "Ts1P", "PSTR", "VD0R",
                         "BCLM"});
    };
    const std::string absent = "size=0 bytes= " + kOk + "\n";
    const std::string expected = "FNum [ui8 ] size=1 bytes=02 " + kOk + "\nF0Ac [fpe2] size=2 bytes=2788 " + kOk +
                                 "\nF0Mn [fpe2] size=2 bytes=1cb0 " + kOk + "\nF1Mx [fpe2] size=2 bytes=5140 " + kOk +
                                 "\nF1Tg [fpe2] size=2 bytes=2580 " + kOk + "\nF0ID [] " + absent +
                                 "F1Md [ui8 ] size=1 bytes=00 " + kOk + "\nFS!  [] " + absent +
                                 "TA0P [sp78] size=2 bytes=1e80 " + kOk + "\nTs1P [sp78] size=2 bytes=1f00 " + kOk +
                                 "\nPSTR [flt ] size=4 bytes=00005c41 " + kOk + "\nVD0R [flt ] size=4 bytes=fa7ea141 " +
                                 kOk + "\nBCLM [] " + absent;
    EXPECT_EQ(asRoot(body), expected);
    EXPECT_EQ(asNobody(body), expected);
}

// F0Tg goes to fan1_target; F0Md 1 writes nothing, 0 writes 0 (automatic);
// "FS! " 0 gives every fan back; F0Mn is refused as not writable, said once.
TEST_F(MacsmcDevice, WritesGoToTheTargetAlone) {
    MOUNT_FAKE({"--layout=macsmc"});
    fake_->resetOps();
    EXPECT_EQ(asRoot([](io_connect_t h) { return writeTranscript("F0Tg", "2ee0", h); }),
              "write F0Tg 2ee0 " + kOk + " \n");
    EXPECT_EQ(mounted("fan1_target"), "3000\n");
    EXPECT_EQ(asRoot([](io_connect_t h) { return writeTranscript("F0Md", "01", h); }), "write F0Md 01 " + kOk + " \n");
    EXPECT_EQ(fake_->ops()["write fan1_target"], 1u);
    EXPECT_EQ(mounted("fan1_target"), "3000\n");
    EXPECT_EQ(
        asNobody([](io_connect_t h) { return writeTranscript("F0Md", "00", h); }).rfind("write F0Md 00 " + kOk, 0),
        std::string::npos);
    EXPECT_EQ(asRoot([](io_connect_t h) { return writeTranscript("F0Md", "00", h); }), "write F0Md 00 " + kOk + " \n");
    EXPECT_EQ(fake_->ops()["write fan1_target"], 2u);
    // 1024 rpm, below the live minimum: the driver refuses it.
    std::string below = asRoot([](io_connect_t h) { return writeTranscript("F0Tg", "1000", h); });
    EXPECT_EQ(below.rfind("write F0Tg 1000 " + kOk, 0), std::string::npos) << below;
    // Automatic again, the target untouched by the refused write.
    EXPECT_EQ(mounted("fan1_target"), "3000\n");
    testing::internal::CaptureStderr();
    std::string refused = asRoot([](io_connect_t h) {
        std::string text = writeTranscript("F0Mn", "1cb0", h);
        return text + writeTranscript("F1Mn", "1cb0", h);
    });
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused.rfind("write F0Mn 1cb0 status=e00002cf ", 0), 0u) << refused;
    EXPECT_EQ(
        said,
        "AppleSMC stand-in: macsmc_hwmon: this driver sets only fan targets (fanN_target); a fan's minimum cannot be "
        "written\n");
    EXPECT_EQ(mounted("fan1_min"), "1836\n");
}

// Giving a fan back writes 0 to its target; a target written after that on
// the same connection (the daemon's give-back puts the old one back) is
// taken with nothing written, as the SMC keeps a target unused in automatic
// mode, where the driver would take the fan again.
TEST_F(MacsmcDevice, ATargetAfterGivingBackIsNotWritten) {
    MOUNT_FAKE({"--layout=macsmc"});
    fake_->resetOps();
    EXPECT_EQ(asRoot([](io_connect_t h) {
                  std::string text = writeTranscript("F0Tg", "2ee0", h);
                  text += writeTranscript("F0Md", "00", h);
                  return text + writeTranscript("F0Tg", "2788", h);
              }),
              "write F0Tg 2ee0 " + kOk + " \nwrite F0Md 00 " + kOk + " \nwrite F0Tg 2788 " + kOk + " \n");
    EXPECT_EQ(fake_->ops()["write fan1_target"], 2u);
    EXPECT_EQ(mounted("fan1_target"), "3000\n");
}

// With fan_control off the target file is read-only, even for root: the
// write is refused as not writable, nothing changes.
TEST_F(MacsmcDevice, WithoutFanControlTheTargetIsRefused) {
    MOUNT_FAKE({"--layout=macsmc-fan-control-off"});
    std::string refused = asRoot([](io_connect_t h) { return writeTranscript("F0Tg", "2ee0", h); });
    EXPECT_EQ(refused.rfind("write F0Tg 2ee0 status=e00002cf ", 0), 0u) << refused;
    EXPECT_EQ(mounted("fan1_target"), "2530\n");
}

}  // namespace
