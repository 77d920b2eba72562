/*
 * Checks how SMC connections are opened, closed and called, on a device described by a text
 * profile instead of real hardware. A test chooses the device first, then works either on a handle
 * of its own through SMCOpen and SMCClose or on the shared variable conn through smc_init and
 * smc_close. Results are judged by return codes, by what was printed to standard output, and in
 * some tests by a trace of the opens and closes.
 */
#include "smc.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

using orvex::test::capturedStdout;
using orvex::test::ScopedEnv;
using orvex::test::StandInTest;

namespace {

constexpr const char *kSmallMachine = "  FNum  [ui8 ]  (bytes 02)\n";

class Connection : public StandInTest {};

TEST_F(Connection, OpensAndClosesANonZeroHandle) {
    useProfile(kSmallMachine);
    io_connect_t handle = 0;
    std::string out = capturedStdout([&] { EXPECT_EQ(SMCOpen(&handle), 0); });
    EXPECT_EQ(out, "");
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(SMCClose(handle), KERN_SUCCESS);
    EXPECT_NE(SMCClose(handle), KERN_SUCCESS);  // already closed
    EXPECT_NE(SMCClose(0), KERN_SUCCESS);
}

TEST_F(Connection, FailuresPrintTheirMessageAndLeaveTheHandle) {
    struct Case {
        std::string profile;
        std::string message;
    } cases[] = {
        {"fail lookup 0000002a\n", "Error: IOServiceGetMatchingServices() = 0000002a\n"},
        {"fail lookup e00002c0\n", "Error: IOServiceGetMatchingServices() = e00002c0\n"},
        {"fail open e00002c1\n", "Error: IOServiceOpen() = e00002c1\n"},
    };
    for (const auto &c : cases) {
        useProfile(c.profile);
        // A recognizable value set beforehand, so that a failed open that wrote to the handle,
        // even a zero, would be noticed.
        io_connect_t handle = 0x5eed;
        std::string out = capturedStdout([&] { EXPECT_EQ(SMCOpen(&handle), 1); });
        EXPECT_EQ(out, c.message);
        EXPECT_EQ(handle, 0x5eedu);
    }
    // The lookup failures never reached an open; the refused open is traced as such.
    auto opens = trace("open");
    // The trace covers all three passes of the loop, yet holds one entry: two cases fail at the
    // lookup, before any open.
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].at("status"), "e00002c1");
    EXPECT_EQ(opens[0].at("conn"), "0");
}

TEST_F(Connection, NoServiceSaysSo) {
    for (const char *device : {"none", "emulator:/nonexistent/profile.txt", "bogus"}) {
        // Made inside the loop, so each device name is set for its own pass only.
        ScopedEnv env("SMC_DEVICE", std::string(device));
        io_connect_t handle = 7;
        std::string out = capturedStdout([&] { EXPECT_EQ(SMCOpen(&handle), 1); });
        EXPECT_EQ(out, "Error: no SMC found\n") << device;
        EXPECT_EQ(handle, 7u);
    }
}

TEST_F(Connection, SmcInitTwiceOpensASecondConnectionAndForgetsTheFirst) {
    useProfile(kSmallMachine);
    ASSERT_EQ(smc_init(), 0);
    // Copied because the next smc_init overwrites conn, and the copy is then the only way left to
    // close the first connection.
    io_connect_t first = conn;
    ASSERT_EQ(smc_init(), 0);
    io_connect_t second = conn;
    EXPECT_NE(first, second);
    EXPECT_EQ(trace("open").size(), 2u);
    EXPECT_EQ(trace("close").size(), 0u);  // the first was not closed

    EXPECT_EQ(smc_close(), KERN_SUCCESS);
    EXPECT_EQ(conn, second);  // the variable keeps its value
    // conn still holds the closed handle, so a second close fails instead of reaching the first
    // connection.
    EXPECT_NE(smc_close(), KERN_SUCCESS);
    EXPECT_EQ(SMCClose(first), KERN_SUCCESS);  // still open until its owner closes it
}

TEST_F(Connection, CallsOnAClosedHandleFail) {
    useProfile(kSmallMachine);
    io_connect_t handle = 0;
    ASSERT_EQ(SMCOpen(&handle), 0);
    SMCCommand in{}, out{};
    in.command = SMC_CMD_READ_KEYINFO;
    // The same call succeeds while the handle is open, so the failures below come from the handle
    // and not from the command.
    EXPECT_EQ(SMCCall2(SMC_METHOD, &in, &out, handle), KERN_SUCCESS);
    SMCClose(handle);
    EXPECT_NE(SMCCall2(SMC_METHOD, &in, &out, handle), KERN_SUCCESS);
    EXPECT_NE(SMCCall2(SMC_METHOD, &in, &out, 0), KERN_SUCCESS);
}

}  // namespace
