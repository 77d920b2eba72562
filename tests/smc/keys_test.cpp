/*
 * Drives the C read and write functions for keys against a machine described as text, and checks
 * both what they return and which driver calls they made to get there. A call summary entry is the
 * command and the key: 9 asks for a key's information, 5 reads its bytes, 6 writes them. Reads go
 * 9 then 5, and writes do the same before 6, so a test that expects an early stop also checks that
 * the later commands are absent.
 */
#include "as_user.h"
#include "connected_fixture.h"
#include "smc.h"
#include "smc_values.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>

using orvex::test::capturedStdout;
using orvex::test::ConnectedTest;
using orvex::test::valueToWrite;

namespace {

class Keys : public ConnectedTest {
protected:
    // Zero means the test never stored a connection, as in the two-process test, which opens and
    // closes its own.
    void TearDown() override {
        if (handle_) SMCClose(handle_);
    }
    io_connect_t handle_ = 0;
};

// F0Mn has two fraction bits: 0x0fa0 is 4000, and 4000 ÷ 4 gives 1000. BIG! has 36 bytes, four
// more than a value record holds.
constexpr const char *kMachine =
    "  FNum  [ui8 ]  2 (bytes 02)\n"
    "  F0Mn  [fpe2]  1000 (bytes 0f a0)\n"
    "  TC0D  [sp78]  (bytes 2d 80)\n"
    "  FS!   [ui16]  (bytes 00 02)\n"
    "  BIG!  [ch8*]  (bytes 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c "
    "1d 1e 1f 20 21 22 23 24)\n";

TEST_F(Keys, ReadIsKeyInformationThenBytes) {
    handle_ = connectTo(kMachine);
    SMCValue v;
    // Filled with a nonzero pattern so that the terminators and the zero third byte checked below
    // must come from the read itself.
    std::memset(&v, 0x55, sizeof v);
    ASSERT_EQ(SMCReadKey2("F0Mn", &v, handle_), KERN_SUCCESS);
    EXPECT_STREQ(v.key, "F0Mn");
    EXPECT_STREQ(v.type, "fpe2");
    EXPECT_EQ(v.size, 2u);
    EXPECT_EQ(std::string(v.bytes, 3), std::string("\x0f\xa0\x00", 3));
    EXPECT_EQ(callSummary(), (std::vector<std::string>{"9:F0Mn", "5:F0Mn"}));
    auto c = calls();
    EXPECT_EQ(c[0].at("size"), "0");
    EXPECT_EQ(c[1].at("size"), "2");  // the size learnt from command 9
    EXPECT_EQ(c[0].at("method"), "2");
}

TEST_F(Keys, ReadCutsLongKeysAndKeepsBlanks) {
    handle_ = connectTo(kMachine);
    SMCValue v;
    ASSERT_EQ(SMCReadKey2("TC0Dxyz", &v, handle_), KERN_SUCCESS);
    EXPECT_STREQ(v.key, "TC0D");
    ASSERT_EQ(SMCReadKey2("FS! ", &v, handle_), KERN_SUCCESS);
    EXPECT_EQ(v.size, 2u);
    EXPECT_EQ(callSummary(), (std::vector<std::string>{"9:TC0D", "5:TC0D", "9:FS! ", "5:FS! "}));
}

// The status is success even though the key does not exist, so a caller has to look at the size to
// tell.
TEST_F(Keys, UnknownKeyReadsAsNoData) {
    handle_ = connectTo(kMachine);
    SMCValue v;
    ASSERT_EQ(SMCReadKey2("ZZZZ", &v, handle_), KERN_SUCCESS);
    EXPECT_EQ(v.size, 0u);
    EXPECT_EQ(std::memcmp(v.type, "\0\0\0\0", 5), 0);
}

// The size may exceed the array: here 36 against 32 held bytes, so a loop over the bytes must not
// run to the size unchecked. Byte 31 is the last one kept.
TEST_F(Keys, ReadKeepsOnlyTheHeldBytesOfALongValue) {
    handle_ = connectTo(kMachine);
    SMCValue v;
    ASSERT_EQ(SMCReadKey2("BIG!", &v, handle_), KERN_SUCCESS);
    EXPECT_EQ(v.size, 36u);  // as the SMC reports it
    EXPECT_EQ(v.bytes[31], 0x20);
}

// Each fail line names the step, the key and the status to return. A failed information call ends
// the read before command 5.
TEST_F(Keys, ReadFailuresLeaveTheRecordAsFarAsItGot) {
    handle_ = connectTo(std::string(kMachine) + "fail info F0Mn e00002c7\nfail read TC0D e00002d6\n");
    SMCValue v;
    std::memset(&v, 0x55, sizeof v);
    EXPECT_EQ(SMCReadKey2("F0Mn", &v, handle_), static_cast<kern_return_t>(0xe00002c7));
    const SMCValue keyOnly = orvex::test::smcValue("F0Mn", "", 0, "");
    EXPECT_EQ(std::memcmp(&v, &keyOnly, sizeof v), 0);  // size 0, type empty, bytes zero

    // Here the information call succeeded, so size and type are filled in while the bytes stay
    // zero instead of 2d 80.
    EXPECT_EQ(SMCReadKey2("TC0D", &v, handle_), static_cast<kern_return_t>(0xe00002d6));
    EXPECT_STREQ(v.key, "TC0D");
    EXPECT_EQ(v.size, 2u);
    EXPECT_STREQ(v.type, "sp78");
    EXPECT_EQ(std::string(v.bytes, sizeof v.bytes), std::string(sizeof v.bytes, '\0'));
    EXPECT_EQ(callSummary(), (std::vector<std::string>{"9:F0Mn", "9:TC0D", "5:TC0D"}));
}

// Two connections are open at once, so the number in each traced call shows that the variant
// without a handle went through conn and not handle_.
TEST_F(Keys, SharedConnectionVariantsUseConn) {
    handle_ = connectTo(kMachine);
    ASSERT_EQ(smc_init(), 0);
    SMCValue v;
    ASSERT_EQ(SMCReadKey("FNum", &v), KERN_SUCCESS);
    EXPECT_EQ(v.bytes[0], 2);
    for (const auto &call : calls()) EXPECT_EQ(call.at("conn"), std::to_string(conn));
    smc_close();
}

TEST_F(Keys, WriteReadsThenWritesAndLasts) {
    handle_ = connectTo(kMachine);
    ASSERT_EQ(SMCWriteKey2(valueToWrite("F0Mn", "\x12\x34"), handle_), KERN_SUCCESS);
    EXPECT_EQ(callSummary(), (std::vector<std::string>{"9:F0Mn", "5:F0Mn", "6:F0Mn"}));
    EXPECT_EQ(calls()[2].at("size"), "2");

    // A new connection, as another process would make, sees the new bytes.
    io_connect_t other = 0;
    ASSERT_EQ(SMCOpen(&other), 0);
    SMCValue v;
    ASSERT_EQ(SMCReadKey2("F0Mn", &v, other), KERN_SUCCESS);
    EXPECT_EQ(std::string(v.bytes, 2), "\x12\x34");
    SMCClose(other);
}

// One byte is offered for a two-byte key. The size comes from the read that precedes each write,
// which is why commands 9 and 5 still appear.
TEST_F(Keys, WriteOfAnotherSizeIsRefusedBeforeCommandSix) {
    handle_ = connectTo(kMachine);
    std::string before = profileText();
    EXPECT_EQ(SMCWriteKey2(valueToWrite("F0Mn", std::string(1, '\0')), handle_), kIOReturnError);
    EXPECT_EQ(callSummary(), (std::vector<std::string>{"9:F0Mn", "5:F0Mn"}));
    EXPECT_EQ(profileText(), before);
}

// The first write gets as far as command 6; the second stops at its information call, so FNum adds
// a single entry.
TEST_F(Keys, WriteFailuresPassTheirStatusUp) {
    handle_ = connectTo(std::string(kMachine) + "fail write F0Mn e00002c1\nfail info FNum e00002d6\n");
    EXPECT_EQ(SMCWriteKey2(valueToWrite("F0Mn", std::string(2, '\0')), handle_), kIOReturnNotPrivileged);
    EXPECT_EQ(SMCWriteKey2(valueToWrite("FNum", std::string(1, '\0')), handle_), kIOReturnTimeout);
    EXPECT_EQ(callSummary(), (std::vector<std::string>{"9:F0Mn", "5:F0Mn", "6:F0Mn", "9:FNum"}));
}

TEST_F(Keys, WriteSimpleTakesHexText) {
    handle_ = connectTo(kMachine);
    std::string out = capturedStdout([&] { EXPECT_EQ(SMCWriteSimple("F0Mn", "0bb8", handle_), KERN_SUCCESS); });
    EXPECT_EQ(out, "");
    SMCValue v;
    SMCReadKey2("F0Mn", &v, handle_);
    EXPECT_EQ(std::string(v.bytes, 2), "\x0b\xb8");

    // One byte of hex for a two-byte key: the size mismatch is returned and also printed on
    // standard output.
    out = capturedStdout([&] { EXPECT_EQ(SMCWriteSimple("F0Mn", "0b", handle_), kIOReturnError); });
    EXPECT_EQ(out, "Error: SMCWriteKey() = e00002bc\n");

    // Cleared so that the empty call list below speaks for this write alone. 66 digits would make
    // 33 bytes, one more than a record holds.
    clearTrace();
    out = capturedStdout(
        [&] { EXPECT_EQ(SMCWriteSimple("BIG!", std::string(66, '1').c_str(), handle_), kIOReturnBadArgument); });
    EXPECT_EQ(out, "Error: SMCWriteKey() = e00002c2\n");
    EXPECT_TRUE(calls().empty());  // refused before any driver call
}

// If a write put back a stale copy of the whole profile, it would undo the other process's latest
// write.
TEST_F(Keys, TwoProcessesWritingDifferentKeysKeepBothWrites) {
    useProfile(kMachine);
    auto writer = [](const char *key, const char *prefix) {
        io_connect_t h = 0;
        if (SMCOpen(&h) != 0) _exit(2);
        // Four hex digits per write, the fixed prefix and then the counter. The last i is 199, or
        // 0xc7, so F0Mn must end as aa c7 and FS! as bb c7.
        for (int i = 0; i < 200; ++i) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "%s%02x", prefix, i);
            if (SMCWriteSimple(key, hex, h) != KERN_SUCCESS) _exit(3);
        }
        // Leaves without returning into the test runner, which the child also holds a copy of
        // after the fork.
        _exit(0);
    };
    pid_t a = fork();
    if (a == 0) writer("F0Mn", "aa");
    pid_t b = fork();
    if (b == 0) writer("FS! ", "bb");
    for (pid_t p : {a, b}) {
        std::optional<int> status = orvex::test::waitForChild(p);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << (status ? "status " + std::to_string(*status) : std::string("did not finish"));
    }
    io_connect_t h = 0;
    ASSERT_EQ(SMCOpen(&h), 0);
    SMCValue v;
    SMCReadKey2("F0Mn", &v, h);
    EXPECT_EQ(std::string(v.bytes, 2), "\xaa\xc7");
    SMCReadKey2("FS! ", &v, h);
    EXPECT_EQ(std::string(v.bytes, 2), "\xbb\xc7");
    SMCClose(h);
}

}  // namespace
