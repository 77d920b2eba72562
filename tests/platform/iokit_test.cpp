// The stand-in behaves as the platform does where the access layer relies on it.
#include "emulated_smc_fixture.h"

#include <IOKit/IOKitLib.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

using orvex::test::capturedStderr;
using orvex::test::capturedStdout;
using orvex::test::EmulatedSmcTest;
using orvex::test::ScopedEnv;

namespace {

// Replaces the digits after "pid=" and "conn=" with N.
std::string withoutNumbers(std::string text) {
    // Both values change from run to run, so they are masked before a trace is compared with
    // literal text.
    for (const char *field : {"pid=", "conn="}) {
        for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + 1)) {
            size_t from = at + std::strlen(field), to = from;
            while (to < text.size() && std::isdigit(static_cast<unsigned char>(text[to]))) ++to;
            // The digits may shrink to a single N, which is harmless because the next search
            // starts just after the field's first character, before the replaced part.
            text.replace(from, to - from, "N");
        }
    }
    return text;
}

// Works on raw handles and 80-byte buffers; the fixture provides the profile, the trace file and
// the folder that the tests refer to.
class IOKitStandIn : public EmulatedSmcTest {
protected:
    // A successful status does not mean a service was found, so callers also look at what the
    // iterator yields. They own the iterator and release it.
    io_iterator_t lookUp(const char *className, kern_return_t expect = KERN_SUCCESS) {
        mach_port_t master = 0;
        IOMasterPort(MACH_PORT_NULL, &master);
        io_iterator_t it = 0;
        EXPECT_EQ(IOServiceGetMatchingServices(master, IOServiceMatching(className), &it), expect);
        return it;
    }
};

TEST_F(IOKitStandIn, IteratorYieldsTheServiceOnceThenZero) {
    useProfile("  FNum  [ui8 ]  (bytes 01)\n");
    io_iterator_t it = lookUp("AppleSMC");
    io_service_t service = IOIteratorNext(it);
    EXPECT_NE(service, 0u);
    // The second call returns 0, which is how a caller's loop over the matches ends.
    EXPECT_EQ(IOIteratorNext(it), 0u);
    IOObjectRelease(it);

    io_connect_t a = 0, b = 0;
    // Opening the one service twice must give two distinct connections, each closed on its own
    // below, after the service handle has been released.
    EXPECT_EQ(IOServiceOpen(service, mach_task_self_, 0, &a), KERN_SUCCESS);
    EXPECT_EQ(IOServiceOpen(service, mach_task_self_, 0, &b), KERN_SUCCESS);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    IOObjectRelease(service);
    EXPECT_EQ(IOServiceClose(a), KERN_SUCCESS);
    EXPECT_EQ(IOServiceClose(b), KERN_SUCCESS);
}

TEST_F(IOKitStandIn, OtherClassesMatchNothing) {
    useProfile("");
    // Success with an empty iterator is expected, so a missing class shows only in the next call.
    io_iterator_t it = lookUp("IOPMrootDomain");
    EXPECT_EQ(IOIteratorNext(it), 0u);
    IOObjectRelease(it);
}

TEST_F(IOKitStandIn, BadHandlesFailWithoutHarm) {
    useProfile("");
    unsigned char in[80] = {}, out[80] = {};
    IOByteCount outSize = 80;
    // With 0 as the connection, the failure comes from the handle: method 2 and both sizes are the
    // valid ones.
    EXPECT_EQ(IOConnectMethodStructureIStructureO(0, 2, 80, &outSize, in, out), MACH_SEND_INVALID_DEST);
    EXPECT_EQ(IOServiceClose(0), MACH_SEND_INVALID_DEST);
    // There is no service and nowhere to store a connection, so the call has to fail without
    // writing through the pointer.
    EXPECT_NE(IOServiceOpen(0, mach_task_self_, 0, nullptr), KERN_SUCCESS);

    io_iterator_t it = lookUp("AppleSMC");
    io_service_t service = IOIteratorNext(it);
    io_connect_t c = 0;
    ASSERT_EQ(IOServiceOpen(service, mach_task_self_, 0, &c), KERN_SUCCESS);
    // An open connection rules out a handle error. Method 3 and a size of 79 are then tried
    // separately and must give different statuses.
    EXPECT_EQ(IOConnectMethodStructureIStructureO(c, 3, 80, &outSize, in, out), kIOReturnUnsupported);
    EXPECT_EQ(IOConnectMethodStructureIStructureO(c, 2, 79, &outSize, in, out), kIOReturnBadArgument);
    IOServiceClose(c);
    // A closed handle must be refused like one that was never given out.
    EXPECT_EQ(IOConnectMethodStructureIStructureO(c, 2, 80, &outSize, in, out), MACH_SEND_INVALID_DEST);
    IOObjectRelease(service);
    IOObjectRelease(it);
}

TEST_F(IOKitStandIn, DeviceSelectionDiagnosesOnStandardErrorOnly) {
    struct Case {
        std::optional<std::string> device;
        std::string profile;
        std::string diagnostic;  // a part of the one line; empty: silent
    } cases[] = {
        {"none", "", ""},
        {"floppy", "", "SMC_DEVICE='floppy' is not a device"},
        {"emulator:" + profile_.string(), "  F0Ac  fpe2\n", "machine.txt:1: expected '[' before the type"},
        {"emulator:" + (dir_ / "missing.txt").string(), "", "missing.txt: cannot read the profile"},
    };
    // The profile is rewritten for each case, even those whose SMC_DEVICE does not point to it, so
    // nothing carries over from the case before.
    for (const auto &c : cases) {
        useProfile(c.profile);
        ScopedEnv env("SMC_DEVICE", c.device);
        std::string out;
        // The inner capture takes standard output and the outer one standard error, so a message
        // on the wrong stream is noticed.
        std::string err = capturedStderr([&] {
            out = capturedStdout([&] {
                io_iterator_t it = lookUp("AppleSMC");
                // Whatever is wrong with the device, the caller just finds no service.
                EXPECT_EQ(IOIteratorNext(it), 0u);
                IOObjectRelease(it);
            });
        });
        EXPECT_EQ(out, "");
        if (c.diagnostic.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(c.diagnostic), std::string::npos) << err;
            // Looking up and iterating both touch the device, yet a single line may appear.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
}

TEST_F(IOKitStandIn, TraceRecordsEachCallInOrder) {
    useProfile("  FS!   [ui16]  (bytes 00 01)\n");
    io_iterator_t it = lookUp("AppleSMC");
    io_service_t service = IOIteratorNext(it);
    io_connect_t c = 0;
    IOServiceOpen(service, mach_task_self_, 0, &c);
    unsigned char in[80] = {}, out[80] = {};
    // The code is stored lowest byte first, so the characters go in backwards: the blank at offset
    // 0 is the last one of "FS! ".
    in[0] = ' ';  // key code in native (little-endian) order: "FS! "
    in[1] = '!';
    in[2] = 'S';
    in[3] = 'F';
    in[42] = 9;
    IOByteCount outSize = 80;
    IOConnectMethodStructureIStructureO(c, 2, 80, &outSize, in, out);
    // Only the last character changes, which the trace must print as \x01.
    in[0] = 0x01;  // a non-printable byte
    in[42] = 8;
    // The profile yields two keys, the listed one and the added "#KEY", so index 7 does not exist
    // and the call returns e00002c2.
    in[44] = 7;
    IOConnectMethodStructureIStructureO(c, 2, 80, &outSize, in, out);
    IOServiceClose(c);

    // Four calls on the connection give four lines, the refused one included. The file is read
    // only after IOServiceClose, or the last line would be missing.
    EXPECT_EQ(withoutNumbers(orvex::test::readFile(trace_)),
              "pid=N op=open conn=N status=00000000\n"
              "pid=N op=call conn=N method=2 cmd=9 key=\"FS! \" index=0 size=0 status=00000000\n"
              "pid=N op=call conn=N method=2 cmd=8 key=\"FS!\\x01\" index=7 size=0 status=e00002c2\n"
              "pid=N op=close conn=N status=00000000\n");
    IOObjectRelease(service);
    IOObjectRelease(it);
}

}  // namespace
