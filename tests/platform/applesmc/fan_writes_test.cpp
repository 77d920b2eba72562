// Command 6 on the driver: only F{i}Mn, F{i}Tg and "FS! " are written, each
// through its fan file; every other write is refused before anything moves.
#include "emulated_smc_fixture.h"
#include "fake_mount.h"
#include "smc.h"
#include "smc_transcript.h"

#include <gtest/gtest.h>

#include <string>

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
        std::string status = onFake([&] { return onConnection([&](io_connect_t h) { return writeTranscript(key, hex, h); }); });
        std::string writes;
        for (const auto &[op, count] : fake_->ops())
            if (op.rfind("write ", 0) == 0 && op != "write key_at_index") writes += op + " x" + std::to_string(count) + "; ";
        return status.substr(0, status.find(" status=") + 16) + " -> " + writes;
    }
};

TEST_F(FanWrites, OnlyWhatTheDriverWritesAndOnlyWhatChanges) {
    for (std::vector<std::string> options : {std::vector<std::string>{}, {"--layout=7.3"}}) {
        const bool hwmon = !options.empty();
        SCOPED_TRACE(hwmon ? "7.3 layout" : "mainline layout");
        useProfile(kTwoFans);
        MOUNT_FAKE(options);
        const std::string manual2 = hwmon ? "write pwm2_enable x1; " : "write fan2_manual x1; ";
        const std::string manual1 = hwmon ? "write pwm1_enable x1; " : "write fan1_manual x1; ";
        const std::string target1 = hwmon ? "write fan1_target x1; " : "write fan1_output x1; ";
        const struct {
            const char *key, *hex;
            std::string expected;
        } cases[] = {
            {"MSSD", "07", "write MSSD 07 status=e00002cf -> "},    // no file for it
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
        EXPECT_EQ(after, "FS!  [ui16] size=2 bytes=0000 status=00000000\nMSSD [si8 ] size=1 bytes=05 status=00000000\n");
    }
}

}  // namespace
