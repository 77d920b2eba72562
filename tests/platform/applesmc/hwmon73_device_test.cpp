// The device on the fake's 7.3 row, where that kernel differs from the
// others: as root through the key table and the fan files, and as user
// nobody through the sensor files alone. Each case runs the same reads and
// writes both ways; the files' own texts are fake_layouts_test's.
#include "as_user.h"
#include "case_name.h"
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

// Two fans, fan 2 without F1Sf; "FS! " with both fans automatic.
const char *const kSafeSpeedOfOneFan =
    "  F0Ac  [fpe2]  (bytes 21 c0)\n"
    "  F0Mn  [fpe2]  (bytes 21 c0)\n"
    "  F0Mx  [fpe2]  (bytes 60 30)\n"
    "  F0Sf  [fpe2]  (bytes 3e 80)\n"
    "  F0Tg  [fpe2]  (bytes 21 c0)\n"
    "  F1Ac  [fpe2]  (bytes 1f 40)\n"
    "  F1Mn  [fpe2]  (bytes 1f 40)\n"
    "  F1Mx  [fpe2]  (bytes 59 10)\n"
    "  F1Tg  [fpe2]  (bytes 1f 40)\n"
    "  FNum  [ui8 ]  (bytes 01)\n"
    "  FS!   [ui16]  (bytes 00 00)\n";

// Keys around and inside the temperature channels: SAAA before the first T
// key and UAAA after the first U key have none, TB0T is no sp78, TL0Z's three
// bytes fail its file (EINVAL).
const char *const kTemperatureRange =
    "  FNum  [ui8 ]  (bytes 00)\n"
    "  SAAA  [sp78]  (bytes 10 00)\n"
    "  TA0P  [sp78]  (bytes 1e 40)\n"
    "  TB0T  [ui8 ]  (bytes 20)\n"
    "  TC0D  [sp78]  (bytes 81 00)\n"
    "  TL0Z  [sp78]  (bytes 12 34 56)\n"
    "  UAAA  [sp78]  (bytes 10 00)\n";

using Body = std::function<std::string(io_connect_t)>;

std::string reads(io_connect_t h, const std::vector<const char *> &keys) {
    std::string text;
    for (const char *key : keys) text += readTranscript(key, h);
    return text;
}

struct Case {
    const char *name;
    const char *profile;
    std::vector<std::string> options;
    Body body;
    std::string asRoot;    // through the key table
    std::string asNobody;  // through the sensor files
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

const std::string kOk = "status=00000000";

const Case kCases[] = {
    // fan1_safe reads; fan2_safe exists but fails (EINVAL): F1Sf is missing (size 0), for root as for nobody.
    {"SafeSpeedOfEveryFanOrMissing",
     kSafeSpeedOfOneFan,
     {"--layout=7.3"},
     [](io_connect_t h) {
         return reads(h, {"F0Sf", "F1Sf"});
     },
     "F0Sf [fpe2] size=2 bytes=3e80 " + kOk + "\nF1Sf [] size=0 bytes= " + kOk + "\n",
     "F0Sf [fpe2] size=2 bytes=3e80 " + kOk + "\nF1Sf [] size=0 bytes= " + kOk + "\n"},
    // Only the sp78 keys from the first T key to the first U key are channels; TL0Z's file fails.
    {"TemperatureChannelsAreTheSp78KeysFromTToU",
     kTemperatureRange,
     {"--layout=7.3"},
     [](io_connect_t h) {
         return reads(h, {"TA0P", "TC0D", "TB0T", "TL0Z", "SAAA", "UAAA"});
     },
     "TA0P [sp78] size=2 bytes=1e40 " + kOk + "\nTC0D [sp78] size=2 bytes=8100 " + kOk +
         "\nTB0T [ui8 ] size=1 bytes=20 " + kOk + "\nTL0Z [sp78] size=3 bytes=123456 " + kOk +
         "\nSAAA [sp78] size=2 bytes=1000 " + kOk + "\nUAAA [sp78] size=2 bytes=1000 " + kOk + "\n",
     "TA0P [sp78] size=2 bytes=1e40 " + kOk + "\nTC0D [sp78] size=2 bytes=8100 " + kOk +
         "\nTB0T [] size=0 bytes= " + kOk + "\nTL0Z [] size=0 bytes= " + kOk +
         "\n"
         "SAAA [] size=0 bytes= " +
         kOk + "\nUAAA [] size=0 bytes= " + kOk + "\n"},
    // The hwmon folder as another machine numbers it, among sysfs's own files.
    {"HwmonFolderNumberedTwelve",
     kSafeSpeedOfOneFan,
     {"--layout=7.3", "--hwmon=12"},
     [](io_connect_t h) {
         return reads(h, {"FNum", "F0Ac", "F0Sf"});
     },
     "FNum [ui8 ] size=1 bytes=01 " + kOk + "\nF0Ac [fpe2] size=2 bytes=21c0 " + kOk +
         "\nF0Sf [fpe2] size=2 bytes=3e80 " + kOk + "\n",
     "FNum [ui8 ] size=1 bytes=01 " + kOk + "\nF0Ac [fpe2] size=2 bytes=21c0 " + kOk +
         "\nF0Sf [fpe2] size=2 bytes=3e80 " + kOk + "\n"},
};

class Hwmon73Device : public FakeDeviceTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        FakeDeviceTest::SetUp();
        REQUIRE_ROOT_TO_SWITCH_USER();
    }
    std::string asNobody(const Body &body) {
        return onFakeAsNobody([&] { return onConnection(body); });
    }
    std::string asRoot(const Body &body) {
        return onFake([&] { return onConnection(body); });
    }
    std::string mounted(const char *file) const { return readFile(fake_->dir() / "hwmon/hwmon3" / file); }
};

TEST_P(Hwmon73Device, ReadsAsRootAndWithout) {
    const Case &c = GetParam();
    useProfile(c.profile);
    MOUNT_FAKE(c.options);
    EXPECT_EQ(asRoot(c.body), c.asRoot);
    EXPECT_EQ(asNobody(c.body), c.asNobody);
}

INSTANTIATE_TEST_SUITE_P(Cases, Hwmon73Device, ::testing::ValuesIn(kCases), caseName);

// "FS! " goes to pwmN_enable as 1 (manual) and 2 (auto), the only values it
// takes; fanN_input, 0444 here, takes no F0Ac, and nothing is written for it.
TEST_F(Hwmon73Device, ManualControlIsOneOrTwoAndTheActualSpeedIsNotWritten) {
    useProfile(kSafeSpeedOfOneFan);
    MOUNT_FAKE({"--layout=7.3"});
    fake_->resetOps();
    EXPECT_EQ(asRoot([](io_connect_t h) { return writeTranscript("FS! ", "0001", h); }),
              "write FS!  0001 " + kOk + " \n");
    EXPECT_EQ(mounted("pwm1_enable"), "1\n");
    EXPECT_EQ(asNobody([](io_connect_t h) { return readTranscript("FS! ", h); }),
              "FS!  [ui16] size=2 bytes=0001 " + kOk + "\n");
    EXPECT_EQ(asRoot([](io_connect_t h) { return writeTranscript("FS! ", "0000", h); }),
              "write FS!  0000 " + kOk + " \n");
    EXPECT_EQ(mounted("pwm1_enable"), "2\n");
    // Not writable (kIOReturnNotWritable), with the SMC's own refusal printed.
    std::string refused = asRoot([](io_connect_t h) { return writeTranscript("F0Ac", "0fa0", h); });
    EXPECT_EQ(refused.rfind("write F0Ac 0fa0 status=e00002cf ", 0), 0u) << refused;
    EXPECT_EQ(mounted("fan1_input"), "2160\n");
    for (const auto &[op, count] : fake_->ops()) {
        EXPECT_NE(op, "write fan1_input");
        if (op.rfind("write", 0) == 0 && op != "write key_at_index") {
            EXPECT_EQ(op, "write pwm1_enable") << count;
        }
    }
}

}  // namespace
