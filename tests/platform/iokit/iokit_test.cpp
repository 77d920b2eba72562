// The stand-in behaves as the platform does where the access layer relies on it.
#include "followable_link.h"
#include "handle_counter.h"
#include "planted_link.h"
#include "stand_in_fixture.h"
#include "switch_user.h"

#include <IOKit/IOKitLib.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <set>

using orvex::platform::HandleCounter;
using orvex::test::capturedStderr;
using orvex::test::capturedStdout;
using orvex::test::readFile;
using orvex::test::ScopedEnv;
using orvex::test::StandInTest;
using orvex::test::writeFile;

namespace {

// Replaces the digits after "pid=" and "conn=" with N.
std::string withoutNumbers(std::string text) {
    // Process ids and connection handles differ between runs; with them masked, a trace can be
    // compared with fixed text. "pid=412 op=open" becomes "pid=N op=open".
    for (const char *field : {"pid=", "conn="}) {
        // Searching on from at + 1 moves past the field just handled, so the loop ends even when
        // no digits follow it.
        for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + 1)) {
            size_t from = at + std::strlen(field), to = from;
            while (to < text.size() && std::isdigit(static_cast<unsigned char>(text[to]))) ++to;
            text.replace(from, to - from, "N");
        }
    }
    return text;
}

// Calls the IOKit functions directly, without the SMC access layer, so that handles, raw buffers
// and trace lines can be checked one by one.
class IOKitStandIn : public StandInTest {
protected:
    // The status is checked here, but the iterator may still be empty: callers learn from
    // IOIteratorNext whether a service was found, and release the iterator themselves.
    io_iterator_t lookUp(const char *className, kern_return_t expect = KERN_SUCCESS) {
        mach_port_t master = 0;
        IOMasterPort(MACH_PORT_NULL, &master);
        io_iterator_t it = 0;
        EXPECT_EQ(IOServiceGetMatchingServices(master, IOServiceMatching(className), &it), expect);
        return it;
    }
    // Opens a connection, makes one call and closes it: what that printed on
    // standard output and on standard error, in `out` and `err`.
    void openCallClose(std::string &out, std::string &err) {
        // One capture sits inside the other so that both streams come from the same run; a second
        // run could differ, as a trace problem is reported only once.
        err = capturedStderr([&] {
            out = capturedStdout([&] {
                io_iterator_t it = lookUp("AppleSMC");
                io_service_t service = IOIteratorNext(it);
                io_connect_t c = 0;
                EXPECT_EQ(IOServiceOpen(service, mach_task_self_, 0, &c), KERN_SUCCESS);
                // Both buffers are the 80 bytes the call requires. Byte 42 selects the command.
                unsigned char in[80] = {}, result[80] = {};
                in[42] = 8;  // key at index 0
                IOByteCount size = 80;
                EXPECT_EQ(IOConnectMethodStructureIStructureO(c, 2, 80, &size, in, result), KERN_SUCCESS);
                EXPECT_EQ(IOServiceClose(c), KERN_SUCCESS);
                IOObjectRelease(service);
                IOObjectRelease(it);
            });
        });
    }
};

TEST(HandleCounter, NeverZeroNorOneInUseAcrossTheWrap) {
    // last is the handle given out before the first call and step the distance to the next
    // candidate. Arithmetic is 32 bits wide: 0xffffff00 + 0x100 wraps to 0, which is skipped for
    // 0x100, and 0xffffff03 + 0x100 wraps to 0x3, which is taken, as is 0x103, leaving 0x203.
    const struct {
        const char *what;
        mach_port_t last, step;
        std::set<mach_port_t> inUse;
        std::vector<mach_port_t> expected;
    } cases[] = {
        {"steps on", 0x1003, 0x100, {}, {0x1103, 0x1203}},
        {"skips those in use", 0x1003, 0x100, {0x1103, 0x1303}, {0x1203, 0x1403}},
        {"skips 0 at the wrap", 0xfffffe00, 0x100, {}, {0xffffff00, 0x100, 0x200}},
        {"skips one in use after the wrap", 0xffffff03, 0x100, {0x3, 0x103}, {0x203}},
        // A step of 2^30 reaches four handles: 0 and three others, all taken.
        {"none left", 0, 0x40000000, {0x40000000, 0x80000000, 0xc0000000}, {0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // One counter serves the whole case, since each expected handle continues from the one
        // before.
        HandleCounter counter(c.last, c.step);
        std::vector<mach_port_t> given;
        // Handles given out are not added to inUse, so it is the counter's own position that makes
        // successive results differ. When every reachable handle is taken, next returns 0 rather
        // than searching forever.
        for (size_t i = 0; i < c.expected.size(); ++i)
            given.push_back(counter.next([&](mach_port_t h) { return c.inUse.count(h) > 0; }));
        EXPECT_EQ(given, c.expected);
    }
}

TEST_F(IOKitStandIn, IteratorYieldsTheServiceOnceThenZero) {
    useProfile("  FNum  [ui8 ]  (bytes 01)\n");
    io_iterator_t it = lookUp("AppleSMC");
    io_service_t service = IOIteratorNext(it);
    EXPECT_NE(service, 0u);
    EXPECT_EQ(IOIteratorNext(it), 0u);
    // The service is used after its iterator is gone, so its handle must not depend on the
    // iterator.
    IOObjectRelease(it);

    io_connect_t a = 0, b = 0;
    EXPECT_EQ(IOServiceOpen(service, mach_task_self_, 0, &a), KERN_SUCCESS);
    EXPECT_EQ(IOServiceOpen(service, mach_task_self_, 0, &b), KERN_SUCCESS);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    // Likewise both connections must close properly after the service handle has been released.
    IOObjectRelease(service);
    EXPECT_EQ(IOServiceClose(a), KERN_SUCCESS);
    EXPECT_EQ(IOServiceClose(b), KERN_SUCCESS);
}

TEST_F(IOKitStandIn, OtherClassesMatchNothing) {
    useProfile("");
    // An unknown class is not an error: the lookup succeeds with an iterator that has nothing in
    // it.
    io_iterator_t it = lookUp("IOPMrootDomain");
    EXPECT_EQ(IOIteratorNext(it), 0u);
    IOObjectRelease(it);
}

TEST_F(IOKitStandIn, BadHandlesFailWithoutHarm) {
    useProfile("");
    unsigned char in[80] = {}, out[80] = {};
    IOByteCount outSize = 80;
    // 0 is not a handle that is given out, so it serves as the invalid one here.
    EXPECT_EQ(IOConnectMethodStructureIStructureO(0, 2, 80, &outSize, in, out), MACH_SEND_INVALID_DEST);
    EXPECT_EQ(IOServiceClose(0), MACH_SEND_INVALID_DEST);
    // The null result pointer also requires the call to fail before it writes a connection.
    EXPECT_NE(IOServiceOpen(0, mach_task_self_, 0, nullptr), KERN_SUCCESS);

    io_iterator_t it = lookUp("AppleSMC");
    io_service_t service = IOIteratorNext(it);
    io_connect_t c = 0;
    ASSERT_EQ(IOServiceOpen(service, mach_task_self_, 0, &c), KERN_SUCCESS);
    // Each of these two calls has one thing wrong, a method other than 2 and then an input one
    // byte short of 80, which ties each status to its cause.
    EXPECT_EQ(IOConnectMethodStructureIStructureO(c, 3, 80, &outSize, in, out), kIOReturnUnsupported);
    EXPECT_EQ(IOConnectMethodStructureIStructureO(c, 2, 79, &outSize, in, out), kIOReturnBadArgument);
    IOServiceClose(c);
    // The same arguments with the right method and size now fail because the handle was closed.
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
    for (const auto &c : cases) {
        // The case's SMC_DEVICE is set after the profile is written, so it is the value in force
        // during the lookup.
        useProfile(c.profile);
        ScopedEnv env("SMC_DEVICE", c.device);
        std::string out;
        std::string err = capturedStderr([&] {
            out = capturedStdout([&] {
                // The lookup is expected to succeed even for an unusable device: the caller sees a
                // machine without the service, and the reason appears only on standard error.
                io_iterator_t it = lookUp("AppleSMC");
                EXPECT_EQ(IOIteratorNext(it), 0u);
                IOObjectRelease(it);
            });
        });
        EXPECT_EQ(out, "");
        if (c.diagnostic.empty()) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find(c.diagnostic), std::string::npos) << err;
            // One newline means one line, so the lookup and the iteration together must not report
            // twice.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
}

TEST_F(IOKitStandIn, TraceTargetThatIsNoRegularFileIsReportedOnceAndLeftAlone) {
    useProfile("  FNum  [ui8 ]  (bytes 01)\n");
    namespace fs = std::filesystem;
    // Target of the symbolic link case. It is read after every case and must have no contents,
    // whether or not it exists yet.
    const fs::path target = dir_ / "target.log";
    // Kept outside the cases so that the descriptors stay open until the end. The FIFO's read end
    // in particular must be open during the calls, or that case would equal the one without a
    // reader.
    int fifoReader = -1, socketFd = -1;
    const struct Case {
        const char *what;
        const char *name;                            // the trace target, in the test's folder
        std::function<bool(const fs::path &)> make;  // false: the case could not be set up
        std::string reason;
    } cases[] = {
        {"a FIFO without a reader", "fifo", [](const fs::path &p) { return mkfifo(p.c_str(), 0644) == 0; },
         "a FIFO, socket or device, not a regular file"},
        {"a FIFO with a reader", "fifo-read",
         [&](const fs::path &p) {
             // O_NONBLOCK lets the read end open at once; otherwise it would wait for a writer.
             return mkfifo(p.c_str(), 0644) == 0 && (fifoReader = open(p.c_str(), O_RDONLY | O_NONBLOCK)) >= 0;
         },
         "a FIFO, socket or device, not a regular file"},
        {"a device", "null", [](const fs::path &p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "a FIFO, socket or device, not a regular file"},
        {"a socket", "socket",
         [&](const fs::path &p) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The structure is zeroed and the copy stops one short, so the path stays terminated
             // even if it is cut.
             std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
             socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
             // bind is what creates the socket's entry in the folder.
             return socketFd >= 0 && bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
         },
         "a FIFO, socket or device, not a regular file"},
        {"a folder", "folder", [](const fs::path &p) { return fs::create_directory(p); },
         "a folder, not a regular file"},
        {"a link to a regular file", "link",
         [&](const fs::path &p) {
             writeFile(target, "");
             fs::create_symlink(target, p);
             // create_symlink throws on failure, so reaching this line means the link exists.
             return true;
         },
         "a symbolic link, which is not followed"},
        {"in a missing folder", "absent/trace.log", [](const fs::path &) { return true; }, "No such file or directory"},
        {"through another user's folder link in a sticky folder open to all", "scratch/planted/trace.log",
         [&](const fs::path &p) {
             // These helpers return an empty text on success. The link belongs to another user and
             // sits in a 01777 folder, where anyone may add entries; following it would put
             // trace.log into "elsewhere".
             return orvex::test::makeFolder(dir_ / "elsewhere", 0755, 0).empty() &&
                    orvex::test::makeFolder(dir_ / "scratch", 01777, 0).empty() &&
                    orvex::test::plantLink(dir_ / "elsewhere", p.parent_path(), orvex::test::kNobody).empty();
         },
         orvex::files::linkRefusal((dir_ / "scratch" / "planted").string(),
                                   (dir_ / "scratch" / "planted" / "trace.log").string())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir_ / c.name;
        // A case that cannot be set up ends the test here, since its checks would prove nothing.
        ASSERT_TRUE(c.make(path));
        ScopedEnv env("SMC_TRACE", path.string());
        std::string out, err;
        alarm(20);  // an open that waits for a FIFO's reader ends the test program instead of hanging it
        openCallClose(out, err);
        alarm(0);
        EXPECT_EQ(out, "");
        // Only tracing is lost: openCallClose itself expects each IOKit call to succeed with the
        // unusable target.
        EXPECT_EQ(err, "AppleSMC stand-in: SMC_TRACE=" + path.string() + ": " + c.reason + "; tracing is off\n");
        // The second connection uses the same path and must be silent. The next case has a new
        // path and is reported again, so the memory is per target and not for the whole process.
        openCallClose(out, err);
        EXPECT_EQ(err, "") << "reported again";
        EXPECT_EQ(readFile(target), "");
    }
    // A trace.log here would mean the planted link had been followed.
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
    // Nothing reached the FIFO's reader.
    char byte;
    // The descriptor does not block: read gives 0 if no writer is left or -1 if there is nothing
    // to read, and 1 only if a byte was written.
    EXPECT_LE(read(fifoReader, &byte, 1), 0);
    close(fifoReader);
    close(socketFd);
}

TEST_F(IOKitStandIn, TraceFileIsMadeOnFirstUseForAppending) {
    useProfile("  FNum  [ui8 ]  (bytes 01)\n");
    // Permissions of a new file depend on the umask, so it is fixed for the first use and put back
    // straight after. Otherwise the 0644 below would vary with the user's settings.
    const mode_t old = umask(022);
    std::string out, err;
    openCallClose(out, err);
    umask(old);
    EXPECT_EQ(err, "");
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link would not pass for a regular file.
    ASSERT_EQ(lstat(trace_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    openCallClose(out, err);
    // Each connection writes an open, a call and a close line, so two make 2 * 3 = 6; truncating
    // on the second opening would leave 3.
    EXPECT_EQ(trace().size(), 6u) << "the second connection's lines are appended";
}

TEST_F(IOKitStandIn, TraceRecordsEachCallInOrder) {
    useProfile("  FS!   [ui16]  (bytes 00 01)\n");
    io_iterator_t it = lookUp("AppleSMC");
    io_service_t service = IOIteratorNext(it);
    io_connect_t c = 0;
    IOServiceOpen(service, mach_task_self_, 0, &c);
    unsigned char in[80] = {}, out[80] = {};
    in[0] = ' ';  // key code in native (little-endian) order: "FS! "
    in[1] = '!';
    in[2] = 'S';
    in[3] = 'F';
    in[42] = 9;
    IOByteCount outSize = 80;
    IOConnectMethodStructureIStructureO(c, 2, 80, &outSize, in, out);
    // The lowest byte is the last character of the key, so the code now reads 'F', 'S', '!', 0x01,
    // and the trace has to escape the final byte.
    in[0] = 0x01;  // a non-printable byte
    in[42] = 8;
    // Byte 44 is the lowest byte of the index. The table has just "FS! " and the added "#KEY", so
    // position 7 is past the end and the call fails.
    in[44] = 7;
    IOConnectMethodStructureIStructureO(c, 2, 80, &outSize, in, out);
    IOServiceClose(c);

    // Read after closing so that the close line is there. The failed call is recorded too, with
    // its status, and its key field shows what the buffer held although the command looks up by
    // index.
    EXPECT_EQ(withoutNumbers(orvex::test::readFile(trace_)),
              "pid=N op=open conn=N status=00000000\n"
              "pid=N op=call conn=N method=2 cmd=9 key=\"FS! \" index=0 size=0 status=00000000\n"
              "pid=N op=call conn=N method=2 cmd=8 key=\"FS!\\x01\" index=7 size=0 status=e00002c2\n"
              "pid=N op=close conn=N status=00000000\n");
    IOObjectRelease(service);
    IOObjectRelease(it);
}

}  // namespace
