// The view without root on the fake, counted per file: opening reads only the
// temperature labels, a key's file is first read when the key is asked for,
// and each kernel's way of failing a file leaves out just the keys behind it.
#include "as_user.h"
#include "fake_device_fixture.h"
#include "four_char_code.h"
#include "kernel_layout_cases.h"
#include "requirements.h"
#include "sensor_file_keys.h"
#include "smc.h"
#include "smc_transcript.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

using namespace orvex::test;

namespace {

class SensorFileView : public FakeDeviceTest {
protected:
    // Every test here runs a piece as user nobody.
    void SetUp() override {
        FakeDeviceTest::SetUp();
        REQUIRE_ROOT_TO_SWITCH_USER();
    }
    void mountAsUsersSee(const std::string &profile, const std::string &layout = "mainline") {
        useProfile(profile);
        MOUNT_FAKE({"--layout=" + layout});
        chmod(dir_.c_str(), 0755);  // let the user reach the mount point
    }
    // Runs `body` as user nobody in a child, so with a process of its own.
    std::string asNobody(const std::function<std::string()> &body) { return onFakeAsNobody(body); }
};

using Ops = std::map<std::string, unsigned>;

TEST_F(SensorFileView, OpeningReadsOnlyTheTemperatureLabelsAndAReadReadsItsOwnFile) {
    mountAsUsersSee(kSensorFileKeys);
    const Ops labels = {{"read temp1_label", 1}, {"read temp2_label", 1}, {"read temp3_label", 1}};

    fake_->resetOps();
    EXPECT_EQ(asNobody([] { return onConnection([](io_connect_t) { return std::string(); }); }), "");
    EXPECT_EQ(fake_->ops(), labels);

    // TC0D is the second temperature: read once to know it is there, then afresh on each read.
    fake_->resetOps();
    std::string twice = asNobody([] {
        return onConnection([](io_connect_t h) { return readTranscript("TC0D", h) + readTranscript("TC0D", h); });
    });
    EXPECT_EQ(twice,
              "TC0D [sp78] size=2 bytes=35c0 status=00000000\n"
              "TC0D [sp78] size=2 bytes=35c0 status=00000000\n");
    Ops expected = labels;
    expected["read temp2_input"] = 3;
    EXPECT_EQ(fake_->ops(), expected);
}

TEST_F(SensorFileView, WalkingTheTableReadsEachValueFileOnceToFindItThenOncePerRead) {
    mountAsUsersSee(kSensorFileKeys);
    fake_->resetOps();
    std::string walk = asNobody([] { return onConnection(walkTranscript); });
    EXPECT_NE(walk.find("index 18 status=e00002c2"), std::string::npos) << walk;
    Ops ops = fake_->ops();
    EXPECT_EQ(ops.size(), 2u * 7 + 3 * 2) << "2 fans of 7 files, 3 temperatures of 2";
    for (const auto &[op, count] : ops) {
        bool label = op.find("temp") != std::string::npos && op.find("_label") != std::string::npos;
        EXPECT_EQ(count, label ? 1u : 2u) << op;
    }
}

// The fake answers EINVAL for a fan or temperature file whose key is missing
// or of another length than the kernel decodes, as the driver does for a key
// it cannot show.
constexpr const char *kFansThatRead =
    "  F0Ac  [fpe2]  (bytes 21 c0)\n"
    "  F0ID  [{fds]  (bytes 00 00 00 00 4c 65 66 74 00 00 00 00 00 00 00 00)\n"
    "  FNum  [ui8 ]  (bytes 01)\n"
    "  FS!   [ui16]  (bytes 00 00)\n";
// A T2 machine: 4-byte float fan keys, F%dMd for manual control, neither
// "FS! " nor F%dID, no safe speed.
constexpr const char *kT2Machine =
    "  F0Ac  [flt ]  (bytes 00 20 1e 45)\n"
    "  F0Md  [ui8 ]  (bytes 01)\n"
    "  F0Mn  [flt ]  (bytes 00 80 d4 44)\n"
    "  F0Mx  [flt ]  (bytes 00 d0 99 45)\n"
    "  F0Tg  [flt ]  (bytes 00 20 1e 45)\n"
    "  FNum  [ui8 ]  (bytes 01)\n"
    "  TC0D  [sp78]  (bytes 35 c0)\n";
// 2.6.37 to 3.x before the index array make a file for every T key: TC0D's
// 4-byte float fails with EINVAL (the index array gives it none); TA0P is
// -127 degrees, which the first of them prints as 129000. The view is the
// same on each.
constexpr const char *kOldKernel =
    "  FNum  [ui8 ]  (bytes 00)\n"
    "  TA0P  [sp78]  (bytes 81 00)\n"
    "  TC0D  [flt ]  (bytes 00 00 5c 41)\n"
    "  TC0P  [sp78]  (bytes ff c0)\n";
// Five fans, of which those kernels give files to four; and TC0D, which the
// driver cannot learn, keeping its number (temp3) in the kernels that number
// by position, so the temperatures after it are still there. (No search
// the fan files or the driver's load make passes TC0D; the index array's
// searches for TB0T and TC0P do, so their reads fail there.)
constexpr const char *kOldKernelFiveFans =
    "  F0Ac  [fpe2]  (bytes 21 c0)\n"
    "  F1Ac  [fpe2]  (bytes 1f 40)\n"
    "  F2Ac  [fpe2]  (bytes 0f a0)\n"
    "  F3Ac  [fpe2]  (bytes 0b b8)\n"
    "  F4Ac  [fpe2]  (bytes 07 d0)\n"
    "  FNum  [ui8 ]  (bytes 05)\n"
    "  FS!   [ui16]  (bytes 00 00)\n"
    "  TA0P  [sp78]  (bytes 1e 40)\n"
    "  TB0T  [sp78]  (bytes 1d 80)\n"
    "  TC0D  [sp78]  (bytes 35 c0)\n"
    "  TC0P  [sp78]  (bytes 81 00)\n"
    "  TG0D  [sp78]  (bytes 3a 80)\n"
    "  TM0P  [sp78]  (bytes 2c 40)\n"
    "  TW0P  [sp78]  (bytes 2b 00)\n"
    "fail info TC0D e00002ca\n";
// What the view shows of it: FNum is 4, the fans that have files.
constexpr const char *kOldKernelFiveFansView =
    "FNum [ui8 ] size=1 bytes=04 status=00000000\n"
    "F0Ac [fpe2] size=2 bytes=21c0 status=00000000\n"
    "F0ID [] size=0 bytes= status=00000000\n"
    "FS!  [ui16] size=2 bytes=0000 status=00000000\n"
    "#KEY [ui32] size=4 bytes=0000000d status=00000000\n"
    "F0Ac [fpe2] size=2 bytes=21c0 status=00000000\n"
    "F1Ac [fpe2] size=2 bytes=1f40 status=00000000\n"
    "F2Ac [fpe2] size=2 bytes=0fa0 status=00000000\n"
    "F3Ac [fpe2] size=2 bytes=0bb8 status=00000000\n"
    "FNum [ui8 ] size=1 bytes=04 status=00000000\n"
    "FS!  [ui16] size=2 bytes=0000 status=00000000\n";

// What one connection shows: FNum, F0Ac, F0ID and "FS! " read, then the table walked.
std::string fanKeysAndTable(io_connect_t h) {
    std::string text;
    for (const char *key : {"FNum", "F0Ac", "F0ID", "FS! "}) text += readTranscript(key, h);
    return text + walkTranscript(h);
}

TEST_F(SensorFileView, EachKernelsFailingFilesLeaveOutTheirKeysAndTheNoteComesOnce) {
    const struct {
        const char *layout;
        const char *profile;
        std::string connection;  // what fanKeysAndTable gives on each of two connections
        std::string diagnostics;
    } cases[] = {
        {"mainline", kFansThatRead,
         "FNum [ui8 ] size=1 bytes=01 status=00000000\n"
         "F0Ac [fpe2] size=2 bytes=21c0 status=00000000\n"
         "F0ID [{fds] size=16 bytes=000000004c6566740000000000000000 status=00000000\n"
         "FS!  [ui16] size=2 bytes=0000 status=00000000\n"
         "#KEY [ui32] size=4 bytes=00000005 status=00000000\n"
         "F0Ac [fpe2] size=2 bytes=21c0 status=00000000\n"
         "F0ID [{fds] size=16 bytes=000000004c6566740000000000000000 status=00000000\n"
         "FNum [ui8 ] size=1 bytes=01 status=00000000\n"
         "FS!  [ui16] size=2 bytes=0000 status=00000000\n"
         "index 5 status=e00002c2\n",
         ""},
        {"mainline-on-t2", kT2Machine,
         "FNum [ui8 ] size=1 bytes=00 status=00000000\n"
         "F0Ac [] size=0 bytes= status=00000000\n"
         "F0ID [] size=0 bytes= status=00000000\n"
         "FS!  [] size=0 bytes= status=00000000\n"
         "#KEY [ui32] size=4 bytes=00000003 status=00000000\n"
         "FNum [ui8 ] size=1 bytes=00 status=00000000\n"
         "TC0D [sp78] size=2 bytes=35c0 status=00000000\n"
         "index 3 status=e00002c2\n",
         kUndecodableFansNote},
        {"t2", kT2Machine,
         "FNum [ui8 ] size=1 bytes=01 status=00000000\n"
         "F0Ac [fpe2] size=2 bytes=2788 status=00000000\n"
         "F0ID [] size=0 bytes= status=00000000\n"
         "FS!  [ui16] size=2 bytes=0001 status=00000000\n"
         "#KEY [ui32] size=4 bytes=00000008 status=00000000\n"
         "F0Ac [fpe2] size=2 bytes=2788 status=00000000\n"
         "F0Mn [fpe2] size=2 bytes=1a90 status=00000000\n"
         "F0Mx [fpe2] size=2 bytes=4ce8 status=00000000\n"
         "F0Tg [fpe2] size=2 bytes=2788 status=00000000\n"
         "FNum [ui8 ] size=1 bytes=01 status=00000000\n"
         "FS!  [ui16] size=2 bytes=0001 status=00000000\n"
         "TC0D [sp78] size=2 bytes=35c0 status=00000000\n"
         "index 8 status=e00002c2\n",
         ""},
        {"3.x-unsigned", kOldKernel,
         "FNum [ui8 ] size=1 bytes=00 status=00000000\n"
         "F0Ac [] size=0 bytes= status=00000000\n"
         "F0ID [] size=0 bytes= status=00000000\n"
         "FS!  [] size=0 bytes= status=00000000\n"
         "#KEY [ui32] size=4 bytes=00000004 status=00000000\n"
         "FNum [ui8 ] size=1 bytes=00 status=00000000\n"
         "TA0P [sp78] size=2 bytes=8100 status=00000000\n"
         "TC0P [sp78] size=2 bytes=ffc0 status=00000000\n"
         "index 4 status=e00002c2\n",
         ""},
        {"3.x-sp78", kOldKernel,
         "FNum [ui8 ] size=1 bytes=00 status=00000000\n"
         "F0Ac [] size=0 bytes= status=00000000\n"
         "F0ID [] size=0 bytes= status=00000000\n"
         "FS!  [] size=0 bytes= status=00000000\n"
         "#KEY [ui32] size=4 bytes=00000004 status=00000000\n"
         "FNum [ui8 ] size=1 bytes=00 status=00000000\n"
         "TA0P [sp78] size=2 bytes=8100 status=00000000\n"
         "TC0P [sp78] size=2 bytes=ffc0 status=00000000\n"
         "index 4 status=e00002c2\n",
         ""},
        {"3.x-index", kOldKernel,
         "FNum [ui8 ] size=1 bytes=00 status=00000000\n"
         "F0Ac [] size=0 bytes= status=00000000\n"
         "F0ID [] size=0 bytes= status=00000000\n"
         "FS!  [] size=0 bytes= status=00000000\n"
         "#KEY [ui32] size=4 bytes=00000004 status=00000000\n"
         "FNum [ui8 ] size=1 bytes=00 status=00000000\n"
         "TA0P [sp78] size=2 bytes=8100 status=00000000\n"
         "TC0P [sp78] size=2 bytes=ffc0 status=00000000\n"
         "index 4 status=e00002c2\n",
         ""},
        {"3.x-unsigned", kOldKernelFiveFans,
         std::string(kOldKernelFiveFansView) + "TA0P [sp78] size=2 bytes=1e40 status=00000000\n"
                                               "TB0T [sp78] size=2 bytes=1d80 status=00000000\n"
                                               "TC0P [sp78] size=2 bytes=8100 status=00000000\n"
                                               "TG0D [sp78] size=2 bytes=3a80 status=00000000\n"
                                               "TM0P [sp78] size=2 bytes=2c40 status=00000000\n"
                                               "TW0P [sp78] size=2 bytes=2b00 status=00000000\n"
                                               "index 13 status=e00002c2\n",
         ""},
        {"3.x-sp78", kOldKernelFiveFans,
         std::string(kOldKernelFiveFansView) + "TA0P [sp78] size=2 bytes=1e40 status=00000000\n"
                                               "TB0T [sp78] size=2 bytes=1d80 status=00000000\n"
                                               "TC0P [sp78] size=2 bytes=8100 status=00000000\n"
                                               "TG0D [sp78] size=2 bytes=3a80 status=00000000\n"
                                               "TM0P [sp78] size=2 bytes=2c40 status=00000000\n"
                                               "TW0P [sp78] size=2 bytes=2b00 status=00000000\n"
                                               "index 13 status=e00002c2\n",
         ""},
        {"3.x-index", kOldKernelFiveFans,
         std::string(kOldKernelFiveFansView) + "TA0P [sp78] size=2 bytes=1e40 status=00000000\n"
                                               "TB0T [sp78] size=2 bytes=0000 status=e00002ca\n"
                                               "TC0P [sp78] size=2 bytes=0000 status=e00002ca\n"
                                               "TG0D [sp78] size=2 bytes=3a80 status=00000000\n"
                                               "TM0P [sp78] size=2 bytes=2c40 status=00000000\n"
                                               "TW0P [sp78] size=2 bytes=2b00 status=00000000\n"
                                               "index 13 status=e00002c2\n",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout);
        mountAsUsersSee(c.profile, c.layout);
        std::string view = asNobody([] {
            std::string text;
            std::string err =
                capturedStderr([&] { text = onConnection(fanKeysAndTable) + onConnection(fanKeysAndTable); });
            return text + "standard error:\n" + err;
        });
        EXPECT_EQ(view, c.connection + c.connection + "standard error:\n" + c.diagnostics);
    }
}

// The output block of one command for `key`, as hex, with the call's status.
std::string block(io_connect_t h, const char *key, uint8_t command) {
    SMCCommand in{}, out{};
    in.keyCode = orvex::smc::keyCode(key);
    in.command = command;
    in.infoSize = 2;
    kern_return_t status = SMCCall2(SMC_METHOD, &in, &out, h);
    std::string text = std::to_string(command) + ": status=" + std::to_string(status) + " block=";
    const auto *bytes = reinterpret_cast<const uint8_t *>(&out);
    for (size_t i = 0; i < sizeof out; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", bytes[i]);
        text += byte;
    }
    return text + "\n";
}

TEST_F(SensorFileView, AKeyWhoseFileFailsWithEinvalAnswersAsAKeyTheSmcLacksInEitherOrder) {
    mountAsUsersSee(kT2Machine, "mainline-on-t2");
    for (const char *key : {"F0Ac", "F0ID", "FS! "}) {
        SCOPED_TRACE(key);
        for (auto [first, second] : {std::pair<uint8_t, uint8_t>{SMC_CMD_READ_BYTES, SMC_CMD_READ_KEYINFO},
                                     {SMC_CMD_READ_KEYINFO, SMC_CMD_READ_BYTES}}) {
            auto both = [first = first, second = second](const char *k) {
                return onConnection([&](io_connect_t h) { return block(h, k, first) + block(h, k, second); });
            };
            std::string failing = asNobody([&] { return both(key); });
            std::string lacking = asNobody([&] { return both("ZZZZ"); });
            EXPECT_EQ(failing, lacking);
            // Size 0, type 0, and the SMC's result 0x84 at offset 40.
            EXPECT_NE(lacking.find("status=0 block=" + std::string(56, '0') + std::string(24, '0') + "84"),
                      std::string::npos)
                << lacking;
        }
    }
}

}  // namespace
