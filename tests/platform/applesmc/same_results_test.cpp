// Every access-layer case gives the same results on the FUSE fake of the
// driver's files (as root: the key table) as on the emulator, from the same
// profile; and the results are the right ones.
#include "case_name.h"
#include "fake_device_fixture.h"
#include "smc.h"
#include "smc_transcript.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace orvex::test;

namespace {

std::string shippedLaptop() { return readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt"); }
std::string t2Laptop() { return readFile(SMC_PROFILE_DIR "/macbookpro-t2.txt"); }

const char *const kShapes =
    "  FS!   [ui16]  (bytes 00 02)\n"
    "  BNum  [ui8\\x00]  (bytes 01)\n"
    "  FNum  [ui8 ]  (bytes 00)\n"
    "  OSK0  [ch8*]  no data\n"
    "  LONG  [ch8*]  (bytes 01 02 +38 more)\n"
    "  TC0D  [sp78]  (bytes 35 c0)\n";

const char *const kFailing =
    "  TA0P  [sp78]  (bytes 1e 40)\n"
    "  TB0T  [sp78]  (bytes 1d a0)\n"
    "  TC0D  [sp78]  (bytes 35 c0)\n"
    "  FNum  [ui8 ]  (bytes 00)\n"
    "fail read TC0D e00002ca\n"
    "fail info TB0T e00002ca\n";

const char *const kFans =
    "  F0Mn  [fpe2]  (bytes 21 c0)\n"
    "  F0Tg  [fpe2]  (bytes 21 c0)\n"
    "  F1Mn  [fpe2]  (bytes 1f 40)\n"
    "  F1Tg  [fpe2]  (bytes 1f 40)\n"
    "  FNum  [ui8 ]  (bytes 02)\n"
    "  FS!   [ui16]  (bytes 00 00)\n"
    "fail write F0Mn e00002bc\n";

std::string readsOfEveryShape(io_connect_t h) {
    std::string text;
    for (const char *key : {"FS! ", "BNum", "OSK0", "LONG", "TC0D", "ZZZZ", "TC", "#KEY"})
        text += readTranscript(key, h);
    SMCCommand in{}, out{};
    in.command = 7;  // no such command
    return text + "command 7 status=" + std::to_string(SMCCall2(SMC_METHOD, &in, &out, h)) + "\n";
}

std::string failingKeys(io_connect_t h) {
    std::string text;
    for (const char *key : {"TC0D", "TB0T", "TA0P"}) text += readTranscript(key, h);
    return text + walkTranscript(h);
}

std::string fanWrites(io_connect_t h) {
    std::string text;
    const struct {
        const char *key, *hex;
    } writes[] = {{"F0Tg", "0fa0"}, {"F1Mn", "0bb8"}, {"FS! ", "0003"},
                  {"FS! ", "0001"}, {"F0Tg", "01"},   {"F0Mn", "0bb8"}};
    for (const auto &w : writes) {
        text += writeTranscript(w.key, w.hex, h);
        text += readTranscript(w.key, h);
    }
    return text;
}

// Two fans, no FNum: only 2.6.37 to 3.x load, with no fan files.
const char *const kWithoutFanCount =
    "  F0Tg  [fpe2]  (bytes 21 c0)\n"
    "  FS!   [ui16]  (bytes 00 00)\n"
    "  TA0P  [sp78]  (bytes 1e 40)\n"
    "  TC0D  [sp78]  (bytes 35 c0)\n";

std::string walkAndFanWrite(io_connect_t h) {
    std::string text = walkTranscript(h);
    text += writeTranscript("F0Tg", "0fa0", h);
    return text + readTranscript("F0Tg", h);
}

using Options = std::vector<std::vector<std::string>>;

// `options` and the fake's three 2.6.37 to 3.x layouts.
Options with3x(Options options = {{}}) {
    for (const char *layout : {"--layout=3.x-unsigned", "--layout=3.x-sp78", "--layout=3.x-index"})
        options.push_back({layout});
    return options;
}

struct Case {
    const char *name;
    std::string (*profile)();
    std::string (*body)(io_connect_t);
    std::vector<std::string> expected;  // lines the results must hold
    Options fakeOptions = with3x();
    // Where the drivers cannot give the emulator's results: lines their
    // results must hold instead, the fake's and the kernel's being the same.
    std::vector<std::string> expectedOnDrivers = {};
    bool onKernel = true;  // also on the kernel's own driver (mainline)
};

const Case kCases[] = {
    {"WalkOfTheShippedLaptop",
     shippedLaptop,
     walkTranscript,
     {"#KEY [ui32] size=4 bytes=00000038 status=00000000\n", "F0ID [{fds] size=16 bytes=00100000",
      "TC0D [sp78] size=2 bytes=35c0 status=00000000\n", "OSK0 [ch8*] size=0 bytes= status=00000000\n",
      "index 56 status=e00002c2\n"}},
    // The key table gives a T2's raw bytes under either driver, though its fan files fail under mainline.
    {"WalkOfTheT2Laptop",
     t2Laptop,
     walkTranscript,
     {"#KEY [ui32] size=4 bytes=00000025 status=00000000\n", "F0Ac [flt ] size=4 bytes=00201e45 status=00000000\n",
      "F1Md [ui8 ] size=1 bytes=01 status=00000000\n", "index 37 status=e00002c2\n"},
     {{"--layout=mainline-on-t2"}, {"--layout=t2"}}},
    {"ReadsOfEveryShape",
     [] { return std::string(kShapes); },
     readsOfEveryShape,
     {"FS!  [ui16] size=2 bytes=0002 status=00000000\n", "BNum [ui8] size=1 bytes=01 status=00000000\n",
      "LONG [ch8*] size=40 bytes=0102" + std::string(60, '0') + " status=00000000\n",
      "ZZZZ [] size=0 bytes= status=00000000\n", "TC [] size=0 bytes= status=00000000\n",
      "command 7 status=" + std::to_string(kIOReturnUnsupported) + "\n"}},
    {"FailingKeys",
     [] { return std::string(kFailing); },
     failingKeys,
     {"TC0D [sp78] size=2 bytes=0000 status=e00002ca\n", "TB0T [] size=0 bytes= status=e00002ca\n",
      "TA0P [sp78] size=2 bytes=1e40 status=00000000\n", "index 5 status=e00002c2\n"},
     with3x(),
     // The driver learns an entry's name with its type, so the walk ends at
     // TB0T, whose type fails, with that failure.
     {"TB0T [] size=0 bytes= status=e00002ca\n", "TA0P [sp78] size=2 bytes=1e40 status=00000000\n",
      "TA0P [sp78] size=2 bytes=1e40 status=00000000\nindex 3 status=e00002ca\n"}},
    {"FanWrites",
     [] { return std::string(kFans); },
     fanWrites,
     {"write F0Tg 0fa0 status=00000000 \nF0Tg [fpe2] size=2 bytes=0fa0",
      "write F1Mn 0bb8 status=00000000 \nF1Mn [fpe2] size=2 bytes=0bb8",
      "write FS!  0003 status=00000000 \nFS!  [ui16] size=2 bytes=0003",
      "write FS!  0001 status=00000000 \nFS!  [ui16] size=2 bytes=0001",
      "write F0Tg 01 status=e00002bc Error: SMCWriteKey() = e00002bc\n\nF0Tg [fpe2] size=2 bytes=0fa0",
      "write F0Mn 0bb8 status=e00002bc Error: SMCWriteKey() = e00002bc\n\nF0Mn [fpe2] size=2 bytes=21c0"},
     with3x({{}, {"--layout=7.3"}})},
    // The key table without FNum, where the driver loads; no fan file to write F0Tg through.
    {"WithoutFanCount",
     [] { return std::string(kWithoutFanCount); },
     walkAndFanWrite,
     {"#KEY [ui32] size=4 bytes=00000005 status=00000000\n", "TC0D [sp78] size=2 bytes=35c0 status=00000000\n",
      "write F0Tg 0fa0 status=00000000 \nF0Tg [fpe2] size=2 bytes=0fa0"},
     with3x({}),
     {"#KEY [ui32] size=4 bytes=00000005 status=00000000\n", "TC0D [sp78] size=2 bytes=35c0 status=00000000\n",
      "write F0Tg 0fa0 status=e00002cf Error: SMCWriteKey() = e00002cf\n\nF0Tg [fpe2] size=2 bytes=21c0"},
     false},
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class SameResults : public FakeDeviceTest, public ::testing::WithParamInterface<Case> {};

// On the fake with each of the case's options, and on the kernel's own driver.
TEST_P(SameResults, OnTheDriversAsOnTheEmulator) {
    const Case &c = GetParam();
    std::vector<std::pair<Driver, std::vector<std::string>>> runs;
    for (const auto &options : c.fakeOptions) runs.emplace_back(Driver::fake, options);
    if (c.onKernel) runs.emplace_back(Driver::kernel, std::vector<std::string>{});
    std::optional<std::string> onFirstDriver;
    for (const auto &[driver, options] : runs) {
        SCOPED_TRACE(driver == Driver::kernel ? "kernel's driver"
                     : options.empty()        ? "mainline layout"
                                              : options.front());
        useProfile(c.profile());
        MOUNT_FAKE(options, driver);  // the driver reads the profile before the emulator writes to it
        std::string emulated = onEmulator([&] { return onConnection(c.body); });
        std::string served = onFake([&] { return onConnection(c.body); });
        for (const auto &line : c.expected)
            EXPECT_NE(emulated.find(line), std::string::npos) << line << "\nin\n" << emulated;
        if (c.expectedOnDrivers.empty()) {
            EXPECT_EQ(served, emulated);
            continue;
        }
        for (const auto &line : c.expectedOnDrivers)
            EXPECT_NE(served.find(line), std::string::npos) << line << "\nin\n" << served;
        if (!onFirstDriver) onFirstDriver = served;
        EXPECT_EQ(served, *onFirstDriver);
    }
}

INSTANTIATE_TEST_SUITE_P(AccessLayer, SameResults, ::testing::ValuesIn(kCases), caseName);

}  // namespace
