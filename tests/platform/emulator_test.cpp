// The emulated SMC answers as a real one does and keeps its writes.
#include "emulated_smc_fixture.h"
#include "smc.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

using orvex::test::EmulatedSmcTest;

namespace {

// Each test writes a profile, opens connections with the SMC access functions and compares what
// they return, or what the profile file holds afterwards.
class Emulator : public EmulatedSmcTest {
protected:
    // The profile has to be in place before SMCOpen, since a connection works on the contents
    // found at opening. If opening fails, the failure is recorded and 0 is returned.
    io_connect_t open(const std::string &profile) {
        useProfile(profile);
        io_connect_t h = 0;
        EXPECT_EQ(SMCOpen(&h), 0);
        return h;
    }
    // Asks for the key at a table position. The name is filled from the reply whatever the status,
    // so callers check the status before they trust it; five characters hold the code and its
    // terminator.
    static kern_return_t keyAt(uint32_t index, io_connect_t h, char name[5]) {
        SMCCommand in{}, out{};
        in.command = SMC_CMD_READ_INDEX;
        in.index = index;
        kern_return_t status = SMCCall2(SMC_METHOD, &in, &out, h);
        _ultostr(name, out.keyCode);
        return status;
    }
};

TEST_F(Emulator, WalksTheKeyTableInKeyOrder) {
    // The table is "#KEY", FNum, TC0D: the count key is added and the rest sorted. The directive
    // hits position 1, FNum, with the timeout status, and position 2 still answers, so a failing
    // entry does not end the walk.
    io_connect_t h = open("  TC0D  [sp78]  (bytes 2d 00)\n  FNum  [ui8 ]  (bytes 01)\nfail index 1 e00002d6\n");
    char name[5];
    ASSERT_EQ(keyAt(0, h, name), KERN_SUCCESS);
    EXPECT_STREQ(name, "#KEY");
    EXPECT_EQ(keyAt(1, h, name), kIOReturnTimeout);
    ASSERT_EQ(keyAt(2, h, name), KERN_SUCCESS);
    EXPECT_STREQ(name, "TC0D");
    EXPECT_NE(keyAt(3, h, name), KERN_SUCCESS);  // past the end
    SMCValue count;
    ASSERT_EQ(SMCReadKey2("#KEY", &count, h), KERN_SUCCESS);
    EXPECT_EQ(_strtoul(count.bytes, count.size, 10), 3u);
    SMCClose(h);
}

TEST_F(Emulator, OpenDirectiveOfStatusZeroOpensAWorkingConnection) {
    // The directive is present but its status means success, so opening must carry on and yield a
    // usable connection instead of stopping at the directive.
    io_connect_t h = open("fail open 00000000\n  FNum  [ui8 ]  (bytes 02)\n");
    SMCValue fans;
    ASSERT_EQ(SMCReadKey2("FNum", &fans, h), KERN_SUCCESS);
    EXPECT_EQ(fans.bytes[0], 2);
    SMCClose(h);
}

TEST_F(Emulator, ReplaysACapturedListing) {
    // Lines as the key listing prints them, decoded values and all.
    io_connect_t h = open(
        "  #KEY  [ui32]  4 (bytes 00 00 00 04)\n"
        "  F0Ac  [fpe2]  900 (bytes 0e 10)\n"
        "  FNum  [ui8 ]  1 (bytes 01)\n"
        "  MSSD  [si8 ]  no data\n");
    struct Expect {
        const char *key, *type;
        // The explicit length is needed: the literal starts with a zero byte and would otherwise
        // give an empty string.
        std::string bytes;
    } expected[] = {{"#KEY", "ui32", std::string("\0\0\0\x04", 4)},
                    {"F0Ac", "fpe2", "\x0e\x10"},
                    {"FNum", "ui8 ", "\x01"},
                    {"MSSD", "si8 ", ""}};
    // The listing has its own "#KEY" and is already sorted, so position i matches expected[i].
    for (uint32_t i = 0; i < 4; ++i) {
        char name[5];
        ASSERT_EQ(keyAt(i, h, name), KERN_SUCCESS);
        SMCValue v;
        ASSERT_EQ(SMCReadKey2(name, &v, h), KERN_SUCCESS);
        EXPECT_STREQ(v.key, expected[i].key);
        EXPECT_STREQ(v.type, expected[i].type);
        EXPECT_EQ(std::string(v.bytes, v.size), expected[i].bytes);
    }
    SMCClose(h);
}

TEST_F(Emulator, RewrittenProfileKeepsCommentsAndDirectives) {
    io_connect_t h = open("# my laptop\nfail read TB0T e00002d6\n  F0Tg  [fpe2]  2000 (bytes 1f 40)\n");
    // The string is hexadecimal digits, two per byte, giving 0f a0. The old decoded 2000 goes with
    // the old bytes.
    ASSERT_EQ(SMCWriteSimple("F0Tg", "0fa0", h), KERN_SUCCESS);
    EXPECT_EQ(profileText(), "# my laptop\nfail read TB0T e00002d6\n  F0Tg  [fpe2]  (bytes 0f a0)\n");
    SMCClose(h);
}

TEST_F(Emulator, UnwritableProfileRefusesTheWriteAndChangesNothing) {
    useProfile("  F0Tg  [fpe2]  (bytes 1f 40)\n");
    // As root every file is writable, so the refusal is checked as another user.
    pid_t child = fork();
    // The child reports by exit code, because test failures recorded in its copy of the process
    // would be lost. _exit also keeps it from running the parent's cleanup.
    if (child == 0) {
        // Permissions are changed before the user is, as only the owner or root may do it. The
        // folder is closed as well, since write access there would allow the file to be replaced.
        chmod(profile_.c_str(), 0444);
        chmod(dir_.c_str(), 0555);
        if (geteuid() == 0 && setuid(65534) != 0) _exit(10);
        io_connect_t h = 0;
        if (SMCOpen(&h) != 0) _exit(11);
        SMCValue w{};
        // The bytes of w stay zero, so a write that got through would show 0x00 where 0x1f is
        // expected.
        std::memcpy(w.key, "F0Tg", 5);
        w.size = 2;
        kern_return_t status = SMCWriteKey2(w, h);
        SMCValue v;
        SMCReadKey2("F0Tg", &v, h);  // this connection's view is unchanged too
        _exit(status == kIOReturnNotWritable && v.bytes[0] == 0x1f ? 0 : 12);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Without write permission the folder's entries could not be removed by an ordinary user.
    chmod(dir_.c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(profileText(), "  F0Tg  [fpe2]  (bytes 1f 40)\n");
}

TEST_F(Emulator, ConnectionSeesTheFileAsItWasWhenOpened) {
    io_connect_t first = open("  F0Tg  [fpe2]  (bytes 1f 40)\n");
    io_connect_t second = 0;
    ASSERT_EQ(SMCOpen(&second), 0);
    // The write goes through one connection only; the other was opened earlier and must keep
    // answering 1f 40.
    ASSERT_EQ(SMCWriteSimple("F0Tg", "0102", second), KERN_SUCCESS);
    SMCValue v;
    SMCReadKey2("F0Tg", &v, first);
    EXPECT_EQ(std::string(v.bytes, 2), "\x1f\x40");
    SMCReadKey2("F0Tg", &v, second);
    EXPECT_EQ(std::string(v.bytes, 2), "\x01\x02");
    SMCClose(first);
    SMCClose(second);
}

}  // namespace
