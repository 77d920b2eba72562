// Command 6 on the driver: only F{i}Mn, F{i}Tg, F{i}Md and "FS! " are
// written, each through its fan file, as the key table's type says; every
// other write is refused before anything moves.
#include "fake_device_fixture.h"
#include "four_char_code.h"
#include "key_types.h"  // the device's SmcBlock
#include "smc.h"
#include "smc_transcript.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using namespace orvex::test;

namespace {

const char *const kTwoFans =
    "  F0Ac  [fpe2]  (bytes 21 c0)\n"
    "  F0Tg  [fpe2]  (bytes 21 c0)\n"
    "  F1Tg  [fpe2]  (bytes 1f 40)\n"
    "  FNum  [ui8 ]  (bytes 02)\n"
    "  FS!   [ui16]  (bytes 00 01)\n"
    "  MSSD  [si8 ]  (bytes 05)\n";

class FanWrites : public FakeDeviceTest {
protected:
    // Writes on a fresh connection: its status and the fan files the fake saw
    // written (selections for the read before the write aside).
    std::string write(const char *key, const char *hex) {
        fake_->resetOps();
        std::string status =
            onFake([&] { return onConnection([&](io_connect_t h) { return writeTranscript(key, hex, h); }); });
        std::string writes;
        for (const auto &[op, count] : fake_->ops())
            if (op.rfind("write ", 0) == 0 && op != "write key_at_index")
                writes += op + " x" + std::to_string(count) + "; ";
        return status.substr(0, status.find(" status=") + 16) + " -> " + writes;
    }
};

// On the fake's mainline, 7.3 and 3.x layouts, and on the kernel's own driver.
TEST_F(FanWrites, OnlyWhatTheDriverWritesAndOnlyWhatChanges) {
    std::vector<DriverRun> runs(std::begin(kMainlineRewriteAndKernel), std::end(kMainlineRewriteAndKernel));
    runs.insert(runs.end(), std::begin(kKernel3xLayouts), std::end(kKernel3xLayouts));
    for (const DriverRun &d : runs) {
        const bool hwmon = d.options == std::vector<std::string>{"--layout=7.3"};
        SCOPED_TRACE(d.name);
        useProfile(kTwoFans);
        MOUNT_FAKE(d.options, d.driver);
        const std::string manual2 = hwmon ? "write pwm2_enable x1; " : "write fan2_manual x1; ";
        const std::string manual1 = hwmon ? "write pwm1_enable x1; " : "write fan1_manual x1; ";
        const std::string target1 = hwmon ? "write fan1_target x1; " : "write fan1_output x1; ";
        const struct {
            const char *key, *hex;
            std::string expected;
        } cases[] = {
            {"MSSD", "07", "write MSSD 07 status=e00002cf -> "},      // no file for it
            {"F0Ac", "0fa0", "write F0Ac 0fa0 status=e00002cf -> "},  // read-only fan file
            {"FS! ", "0005", "write FS!  0005 status=e00002c2 -> "},  // bit for a third fan
            {"FS! ", "0003", "write FS!  0003 status=00000000 -> " + manual2},
            {"FS! ", "0003", "write FS!  0003 status=00000000 -> "},  // nothing changes
            {"FS! ", "0000", "write FS!  0000 status=00000000 -> " + manual1 + manual2},
            {"F0Tg", "0fa0", "write F0Tg 0fa0 status=00000000 -> " + target1},
        };
        for (const auto &c : cases) EXPECT_EQ(write(c.key, c.hex), c.expected) << c.key << " " << c.hex;
        std::string after = onFake([] {
            return onConnection([](io_connect_t h) { return readTranscript("FS! ", h) + readTranscript("MSSD", h); });
        });
        EXPECT_EQ(after,
                  "FS!  [ui16] size=2 bytes=0000 status=00000000\nMSSD [si8 ] size=1 bytes=05 status=00000000\n");
    }
}

// 2.6.37 to 3.x give files to four fans at most: a fifth fan's keys, there
// in the key table, are not written, and the fourth's are.
TEST_F(FanWrites, AFifthFanOnThe3xLayoutsHasNoFileToWrite) {
    std::string fiveFans = "  FNum  [ui8 ]  (bytes 05)\n  FS!   [ui16]  (bytes 00 00)\n";
    for (unsigned fan = 0; fan < 5; ++fan) fiveFans += "  F" + std::to_string(fan) + "Tg  [fpe2]  (bytes 21 c0)\n";
    for (const DriverRun &d : kKernel3xLayouts) {
        SCOPED_TRACE(d.name);
        useProfile(fiveFans);
        MOUNT_FAKE(d.options, d.driver);
        EXPECT_EQ(write("F4Tg", "0fa0"), "write F4Tg 0fa0 status=e00002cf -> ");
        EXPECT_EQ(write("F3Tg", "0fa0"), "write F3Tg 0fa0 status=00000000 -> write fan4_output x1; ");
        EXPECT_EQ(write("FS! ", "0010"), "write FS!  0010 status=e00002c2 -> ");
        EXPECT_EQ(write("FS! ", "0008"), "write FS!  0008 status=00000000 -> write fan4_manual x1; ");
    }
}

// As root on a plain folder: a key table of one key (every index reads the
// same files) and empty fan files, so what is in a fan file afterwards is
// exactly what was written to it.
struct TableKey {
    const char *name, *type;
    std::string bytes;
};

const TableKey kFloatTarget{"F0Tg", "flt ", std::string("\x00\x20\x1e\x45", 4)};   // 2530.0
const TableKey kFloatMinimum{"F0Mn", "flt ", std::string("\x00\x98\xd4\x44", 4)};  // 1700.75
const TableKey kSecondFanTarget{"F1Tg", "flt ", kFloatTarget.bytes};               // no fan2_* files
const TableKey kMode{"F0Md", "ui8 ", std::string(1, '\0')};
const TableKey kFpe2Target{"F0Tg", "fpe2", "\x21\xc0"};

class FanWritesByKeyType : public StandInTest {
protected:
    void SetUp() override { ASSERT_EQ(geteuid(), 0u) << "selecting keys needs root, as CI runs"; }

    // The folder with `key` as its table and fan 1's files, there or (hwmon) in hwmon/hwmon0/.
    std::filesystem::path folder(const TableKey &key, bool hwmon) {
        const std::filesystem::path device = dir_ / ("case" + std::to_string(++cases_));
        const std::filesystem::path fans = hwmon ? device / "hwmon" / "hwmon0" : device;
        std::filesystem::create_directories(fans);
        writeFile(device / "key_count", "1\n");
        writeFile(device / "key_at_index", "0\n");
        writeFile(device / "key_at_index_name", std::string(key.name) + "\n");
        writeFile(device / "key_at_index_type", std::string(key.type) + "\n");
        writeFile(device / "key_at_index_data_length", std::to_string(key.bytes.size()) + "\n");
        writeFile(device / "key_at_index_data", key.bytes);
        writeFile(fans / "fan1_input", "2530\n");
        for (const char *name : hwmon ? std::vector<const char *>{"fan1_min", "fan1_target", "pwm1_enable"}
                                      : std::vector<const char *>{"fan1_min", "fan1_output", "fan1_manual"})
            writeFile(fans / name, "");
        return device;
    }

    // Command 6 of `bytes` to `code` on a fresh connection: "status result" and each fan file written.
    static std::string write(const std::filesystem::path &device, const char *code, const std::string &bytes) {
        ScopedEnv sysfs("SMC_DEVICE", "sysfs:" + device.string());
        io_connect_t h = 0;
        std::string opened = capturedStdout([&] { SMCOpen(&h); });
        if (h == 0) return opened;
        SMCCommand in{}, out{};
        in.command = SMC_CMD_WRITE_BYTES;
        in.keyCode = orvex::smc::keyCode(code);
        in.infoSize = static_cast<uint32_t>(bytes.size());
        std::memcpy(in.data, bytes.data(), bytes.size());
        orvex::platform::SmcBlock answer{};  // the device's view of the block, to see its result code
        answer.result = 0xee;                // left alone unless the call answers
        std::memcpy(&out, &answer, sizeof out);
        kern_return_t status = SMCCall2(SMC_METHOD, &in, &out, h);
        SMCClose(h);
        std::memcpy(&answer, &out, sizeof answer);
        char head[32];
        std::snprintf(head, sizeof head, "%08x %02x", static_cast<unsigned>(status), answer.result);
        std::string report = head;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(device)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && name.rfind("fan1_input", 0) != 0 && name.find("key_") != 0 &&
                !readFile(entry.path()).empty())
                report += " " + name + "=" + readFile(entry.path());
        }
        return report;
    }

    unsigned cases_ = 0;
};

TEST_F(FanWritesByKeyType, WrittenAsTheDriverStoresThemOrRefusedWithNothingWritten) {
    const std::string ok = "00000000 00", notWritable = "e00002cf ee", badArgument = "e00002c2 ee";
    const struct {
        const char *what;
        TableKey key;
        bool hwmon;
        const char *code;
        std::string bytes, expected;
    } cases[] = {
        {"flt target", kFloatTarget, false, "F0Tg", kFloatTarget.bytes, ok + " fan1_output=2530\n"},
        {"flt target, hwmon", kFloatTarget, true, "F0Tg", kFloatTarget.bytes, ok + " fan1_target=2530\n"},
        {"flt minimum: its whole part", kFloatMinimum, false, "F0Mn", kFloatMinimum.bytes, ok + " fan1_min=1700\n"},
        {"flt zero", kFloatTarget, false, "F0Tg", std::string(4, '\0'), ok + " fan1_output=0\n"},
        {"flt NaN", kFloatTarget, false, "F0Tg", std::string("\x00\x00\xc0\x7f", 4), badArgument},
        {"flt infinite", kFloatTarget, false, "F0Tg", std::string("\x00\x00\x80\x7f", 4), badArgument},
        {"flt negative", kFloatTarget, false, "F0Tg", std::string("\x00\x00\x80\xbf", 4), badArgument},
        {"flt beyond 32 bits", kFloatTarget, false, "F0Tg", "\xf9\x02\x15\x50", badArgument},
        {"flt key, fpe2 size", kFloatTarget, false, "F0Tg", "\x21\xc0", badArgument},
        {"fpe2 target as before", kFpe2Target, false, "F0Tg", "\x0f\xa0", ok + " fan1_output=1000\n"},
        {"fpe2 key, flt size", kFpe2Target, false, "F0Tg", kFloatTarget.bytes, badArgument},
        {"mode forced", kMode, false, "F0Md", "\x01", ok + " fan1_manual=1"},
        {"mode automatic", kMode, false, "F0Md", std::string(1, '\0'), ok + " fan1_manual=0"},
        {"mode neither", kMode, false, "F0Md", "\x02", badArgument},
        {"mode, two bytes", kMode, false, "F0Md", std::string("\x00\x01", 2), badArgument},
        {"mode, hwmon: pwm1_enable is FS! only", kMode, true, "F0Md", "\x01", notWritable},
        {"no FS! in the table", kMode, false, "FS! ", std::string("\x00\x01", 2), "00000000 84"},
        {"no F0Mn in the table", kFloatTarget, false, "F0Mn", kFloatTarget.bytes, "00000000 84"},
        {"no second fan", kSecondFanTarget, false, "F1Tg", kFloatTarget.bytes, notWritable},
        {"not a fan file's key", kFloatTarget, false, "F0Ac", kFloatTarget.bytes, notWritable},
    };
    for (const auto &c : cases) EXPECT_EQ(write(folder(c.key, c.hwmon), c.code, c.bytes), c.expected) << c.what;
}

}  // namespace
