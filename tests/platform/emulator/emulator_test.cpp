// The emulated SMC answers as a real one does and keeps its writes.
#include "as_user.h"
#include "atomic_replace.h"
#include "connected_fixture.h"
#include "emulated_smc.h"  // the device's view of the block
#include "four_char_code.h"
#include "held_bytes.h"
#include "smc.h"
#include "smc_values.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

using orvex::test::asUser;
using orvex::test::ConnectedTest;
using orvex::test::kNobody;

namespace {

class Emulator : public ConnectedTest {
protected:
    // The first `length` value bytes of `key` (empty if the read fails).
    static std::string readValue(const char *key, io_connect_t h, size_t length = 2) {
        SMCValue v;
        if (SMCReadKey2(key, &v, h) != KERN_SUCCESS) return {};
        return std::string(v.bytes, length);
    }
    // Replaces the profile whole, as writers do.
    void replaceProfile(const std::string &text) { ASSERT_EQ(orvex::files::replaceFile(profile_.string(), text), ""); }
    // Every connection has seen a change made before this returns.
    static void afterTheBound() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }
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
    io_connect_t h = connectTo("  TC0D  [sp78]  (bytes 2d 00)\n  FNum  [ui8 ]  (bytes 01)\nfail index 1 e00002d6\n");
    char name[5];
    ASSERT_EQ(keyAt(0, h, name), KERN_SUCCESS);
    EXPECT_STREQ(name, "#KEY");
    EXPECT_EQ(keyAt(1, h, name), kIOReturnTimeout);
    ASSERT_EQ(keyAt(2, h, name), KERN_SUCCESS);
    EXPECT_STREQ(name, "TC0D");
    EXPECT_NE(keyAt(3, h, name), KERN_SUCCESS);  // past the end
    SMCValue count;
    ASSERT_EQ(SMCReadKey2("#KEY", &count, h), KERN_SUCCESS);
    EXPECT_EQ(orvex::smc::unsignedValue(count), 3u);
    SMCClose(h);
}

// An unknown key gets the answer every device gives, whatever the command and
// whatever the caller left in the output block: size 0, type 0, no bytes, 0x84.
TEST_F(Emulator, UnknownKeyAnswersAsEveryDeviceDoes) {
    io_connect_t h = connectTo("  FNum  [ui8 ]  (bytes 01)\n");
    const uint8_t commands[] = {SMC_CMD_READ_KEYINFO, SMC_CMD_READ_BYTES, SMC_CMD_WRITE_BYTES};
    for (uint8_t command : commands) {
        SMCCommand in{}, out{};
        in.keyCode = orvex::smc::keyCode("ZZZZ");
        in.command = command;
        in.infoSize = 2;
        orvex::platform::SmcBlock left{};
        left.dataSize = 7;
        left.dataType = orvex::smc::keyCode("junk");
        std::memset(left.data, 0xee, sizeof left.data);
        std::memcpy(&out, &left, sizeof out);
        ASSERT_EQ(SMCCall2(SMC_METHOD, &in, &out, h), KERN_SUCCESS) << int(command);
        orvex::platform::SmcBlock answer;
        std::memcpy(&answer, &out, sizeof answer);
        EXPECT_EQ(answer.dataSize, 0u) << int(command);
        EXPECT_EQ(answer.dataType, 0u) << int(command);
        EXPECT_EQ(answer.result, orvex::platform::kSmcResultKeyNotFound) << int(command);
        const uint8_t zeros[sizeof answer.data] = {};
        EXPECT_EQ(std::memcmp(answer.data, zeros, sizeof zeros), 0) << int(command);
    }
    SMCClose(h);
}

TEST_F(Emulator, OpenDirectiveOfStatusZeroOpensAWorkingConnection) {
    io_connect_t h = connectTo("fail open 00000000\n  FNum  [ui8 ]  (bytes 02)\n");
    SMCValue fans;
    ASSERT_EQ(SMCReadKey2("FNum", &fans, h), KERN_SUCCESS);
    EXPECT_EQ(fans.bytes[0], 2);
    SMCClose(h);
}

TEST_F(Emulator, ReplaysACapturedListing) {
    // Lines as the key listing prints them, decoded values and all.
    io_connect_t h = connectTo(
        "  #KEY  [ui32]  4 (bytes 00 00 00 04)\n"
        "  F0Ac  [fpe2]  900 (bytes 0e 10)\n"
        "  FNum  [ui8 ]  1 (bytes 01)\n"
        "  MSSD  [si8 ]  no data\n");
    struct Expect {
        const char *key, *type;
        std::string bytes;
    } expected[] = {{"#KEY", "ui32", std::string("\0\0\0\x04", 4)},
                    {"F0Ac", "fpe2", "\x0e\x10"},
                    {"FNum", "ui8 ", "\x01"},
                    {"MSSD", "si8 ", ""}};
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
    io_connect_t h = connectTo("# my laptop\nfail read TB0T e00002d6\n  F0Tg  [fpe2]  2000 (bytes 1f 40)\n");
    ASSERT_EQ(SMCWriteSimple("F0Tg", "0fa0", h), KERN_SUCCESS);
    EXPECT_EQ(profileText(), "# my laptop\nfail read TB0T e00002d6\n  F0Tg  [fpe2]  (bytes 0f a0)\n");
    SMCClose(h);
}

TEST_F(Emulator, UnwritableProfileRefusesTheWriteAndChangesNothing) {
    useProfile("  F0Tg  [fpe2]  (bytes 1f 40)\n");
    chmod(profile_.c_str(), 0444);
    chmod(dir_.c_str(), 0555);
    auto attempt = [] {
        io_connect_t h = 0;
        if (SMCOpen(&h) != 0) return std::string("no connection");
        kern_return_t status = SMCWriteKey2(orvex::test::valueToWrite("F0Tg", std::string(2, '\0')), h);
        SMCValue v;
        SMCReadKey2("F0Tg", &v, h);  // this connection's view is unchanged too
        SMCClose(h);
        return std::string(status == kIOReturnNotWritable ? "not writable" : "written") +
               (v.bytes[0] == 0x1f ? ", unchanged" : ", changed");
    };
    // As root every file is writable, so the refusal is checked as another user.
    std::string seen = geteuid() == 0 ? asUser(kNobody, attempt) : attempt();
    chmod(dir_.c_str(), 0755);
    EXPECT_EQ(seen, "not writable, unchanged");
    EXPECT_EQ(profileText(), "  F0Tg  [fpe2]  (bytes 1f 40)\n");
}

// One SMC behind every connection to the file: a connection sees its own
// write at once and another's within 100 ms of it.
TEST_F(Emulator, EveryConnectionSeesAWriteWithinTheBound) {
    io_connect_t first = connectTo("  F0Tg  [fpe2]  (bytes 1f 40)\n");
    io_connect_t second = 0;
    ASSERT_EQ(SMCOpen(&second), 0);
    ASSERT_EQ(readValue("F0Tg", first), "\x1f\x40");
    ASSERT_EQ(SMCWriteSimple("F0Tg", "0102", second), KERN_SUCCESS);
    EXPECT_EQ(readValue("F0Tg", second), "\x01\x02");
    afterTheBound();
    EXPECT_EQ(readValue("F0Tg", first), "\x01\x02");
    // And back the other way, the first connection writing.
    ASSERT_EQ(SMCWriteSimple("F0Tg", "0304", first), KERN_SUCCESS);
    afterTheBound();
    EXPECT_EQ(readValue("F0Tg", second), "\x03\x04");
    SMCClose(first);
    SMCClose(second);
}

// A profile replaced by rename (a new file, as an editor or a copy leaves
// it) is read again whole: keys, sizes and fault directives.
TEST_F(Emulator, OpenConnectionFollowsAProfileReplacedByRename) {
    io_connect_t h = connectTo("  F0Tg  [fpe2]  (bytes 1f 40)\n  TC0D  [sp78]  (bytes 2d 80)\n");
    ASSERT_EQ(readValue("TC0D", h), "\x2d\x80");
    replaceProfile(
        "fail read TC0D e00002d6\nfail open e00002c1\n  F0Tg  [fpe2]  (bytes 0b b8)\n"
        "  TC0D  [sp78]  (bytes 2d 80)\n  FNum  [ui8 ]  (bytes 01)\n");
    afterTheBound();
    EXPECT_EQ(readValue("F0Tg", h), "\x0b\xb8");
    SMCValue v;
    EXPECT_EQ(SMCReadKey2("TC0D", &v, h), static_cast<kern_return_t>(0xe00002d6));
    ASSERT_EQ(SMCReadKey2("#KEY", &v, h), KERN_SUCCESS);
    EXPECT_EQ(orvex::smc::unsignedValue(v), 4u);
    // The open directive is for connections opened from now on.
    io_connect_t refused = 0;
    EXPECT_NE(SMCOpen(&refused), 0);
    SMCClose(h);
}

// A changed profile that cannot be used leaves the connection on the keys
// it last read, says so once however many calls follow (when a look finds it
// unusable still), and is read again once it is usable.
TEST_F(Emulator, UnusableChangedProfileKeepsTheLastGoodKeys) {
    struct Case {
        const char *what;
        std::function<void()> spoil;
        std::string diagnostic;  // after "AppleSMC stand-in: PATH"
    } cases[] = {
        {"malformed", [this] { replaceProfile("  F0Tg  [fpe2]  (bytes 0f a\n"); },
         ":1: expected two hexadecimal digits per byte; keeping the keys as last read\n"},
        {"removed", [this] { std::filesystem::remove(profile_); },
         ": cannot read the profile: No such file or directory; keeping the keys as last read\n"},
        // What a rewrite in place shows before it is whole, here left so.
        {"emptied in place", [this] { orvex::test::writeFile(profile_, "# only a comment\n"); },
         ": holds no key; keeping the keys as last read\n"},
        {"short of its #KEY",
         [this] {
             orvex::test::writeFile(profile_, "  #KEY  [ui32]  (bytes 00 00 00 03)\n  F0Tg  [fpe2]  (bytes 0b b8)\n");
         },
         ": holds 2 of the 3 keys its #KEY line counts; keeping the keys as last read\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        io_connect_t h = connectTo("  F0Tg  [fpe2]  (bytes 1f 40)\n");
        std::string err = orvex::test::capturedStderr([&] {
            c.spoil();
            for (int look = 0; look < 3; ++look) {
                afterTheBound();
                EXPECT_EQ(readValue("F0Tg", h), "\x1f\x40");
            }
        });
        EXPECT_EQ(err, "AppleSMC stand-in: " + profile_.string() + c.diagnostic);
        err = orvex::test::capturedStderr([&] {
            replaceProfile("  F0Tg  [fpe2]  (bytes 0b b8)\n");
            afterTheBound();
            EXPECT_EQ(readValue("F0Tg", h), "\x0b\xb8");
        });
        EXPECT_EQ(err, "");
        SMCClose(h);
    }
}

// A write stores every byte the block carries, up to the key's size, however
// many the line showed: the connection reads them back, and so does the
// file, whose "+N more" shrinks to match.
TEST_F(Emulator, WriteStoresEveryByteWhateverTheLineShowed) {
    auto shown = [](int from, int count) {
        std::string text;
        char byte[4];
        for (int i = 0; i < count; ++i) {
            std::snprintf(byte, sizeof byte, " %02x", (from + i) & 0xff);
            text += byte;
        }
        return text;
    };
    struct Case {
        const char *what;
        std::string line;  // the key's bytes before the write
        uint32_t size;
        std::string after;
    } cases[] = {
        {"fewer than shown", "(bytes" + shown(1, 36) + " +4 more)", 40,
         "(bytes" + shown(0xa0, 32) + shown(33, 4) + " +4 more)"},
        {"as many as shown", "(bytes" + shown(1, 32) + " +8 more)", 40, "(bytes" + shown(0xa0, 32) + " +8 more)"},
        {"more than shown", "(bytes 01 02 +38 more)", 40, "(bytes" + shown(0xa0, 32) + " +8 more)"},
        {"the whole value", "(bytes 01 02 +6 more)", 8, "(bytes" + shown(0xa0, 8) + ")"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        io_connect_t h = connectTo("# kept\n  LONG  [ch8*]  " + c.line + "\n");
        SMCValue w{};
        std::memcpy(w.key, "LONG", 5);
        w.size = c.size;
        for (int i = 0; i < SMC_VALUE_BYTES; ++i) w.bytes[i] = static_cast<char>(0xa0 + i);
        ASSERT_EQ(SMCWriteKey2(w, h), KERN_SUCCESS);
        EXPECT_EQ(profileText(), "# kept\n  LONG  [ch8*]  " + c.after + "\n");
        const size_t carried = std::min<size_t>(c.size, SMC_VALUE_BYTES);
        std::string expected(w.bytes, carried);
        expected.resize(SMC_VALUE_BYTES, '\0');
        EXPECT_EQ(readValue("LONG", h, SMC_VALUE_BYTES), expected);
        io_connect_t fresh = 0;
        ASSERT_EQ(SMCOpen(&fresh), 0);
        EXPECT_EQ(readValue("LONG", fresh, SMC_VALUE_BYTES), expected);
        SMCClose(fresh);
        SMCClose(h);
    }
}

}  // namespace
