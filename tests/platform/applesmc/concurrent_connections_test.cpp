// Two threads on two connections of the stand-in, each to its own applesmc
// device: while one connection's device is stuck in a read, the other
// connection's calls complete, and closing the stuck connection neither
// waits for it nor pulls its session from under the call. Built under
// ThreadSanitizer too (scripts/build tsan).
#include "fake_device_fixture.h"
#include "four_char_code.h"
#include "smc.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace orvex::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kStall = std::chrono::milliseconds(1000);     // each read of the stuck device's key_at_index_data
constexpr auto kHeadStart = std::chrono::milliseconds(200);  // for the stuck call to reach the device
constexpr auto kDeadline = std::chrono::seconds(20);

// An SMC on the first lookup with SMC_DEVICE=`device`, open; 0 if none.
io_connect_t openOn(const std::string &device) {
    ScopedEnv env("SMC_DEVICE", device);
    mach_port_t master = 0;
    IOMasterPort(MACH_PORT_NULL, &master);
    io_iterator_t it = 0;
    if (IOServiceGetMatchingServices(master, IOServiceMatching("AppleSMC"), &it) != KERN_SUCCESS) return 0;
    io_service_t service = IOIteratorNext(it);
    IOObjectRelease(it);
    io_connect_t connection = 0;
    if (service && IOServiceOpen(service, mach_task_self(), 0, &connection) != KERN_SUCCESS) connection = 0;
    IOObjectRelease(service);
    return connection;
}

// Command 9 or 5 for `key`; the bytes of a read as hex in `bytes`.
kern_return_t call(io_connect_t connection, uint8_t command, const char key[5], std::string *bytes = nullptr) {
    SMCCommand in{}, out{};
    in.keyCode = orvex::smc::keyCode(key);
    in.command = command;
    in.infoSize = 2;
    IOByteCount size = sizeof out;
    kern_return_t status = IOConnectMethodStructureIStructureO(connection, SMC_METHOD, sizeof in, &size, &in, &out);
    if (bytes) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "%02x%02x", uint8_t(out.data[0]), uint8_t(out.data[1]));
        *bytes = hex;
    }
    return status;
}

class ConcurrentConnections : public FakeDeviceTest {};

TEST_F(ConcurrentConnections, OneStuckInItsDeviceHoldsUpNeitherTheOtherNorAClose) {
    useProfile(
        "  FNum  [ui8 ]  (bytes 00)\n"
        "  TA0P  [sp78]  (bytes 1e 40)\n"
        "  TC0D  [sp78]  (bytes 35 c0)\n");
    MOUNT_FAKE({"--stall=key_at_index_data:" + std::to_string(kStall.count())});
    FakeMount quickDevice(profile_, dir_ / "quick");
    REQUIRE_FAKE(quickDevice);
    io_connect_t stuck = openOn(sysfsDevice());
    io_connect_t quick = openOn("sysfs:" + quickDevice.dir().string());
    ASSERT_NE(stuck, 0u);
    ASSERT_NE(quick, 0u);
    // Key information needs no read of the stalled file: the stuck call is the read alone.
    ASSERT_EQ(call(stuck, SMC_CMD_READ_KEYINFO, "TC0D"), KERN_SUCCESS);
    ASSERT_EQ(call(quick, SMC_CMD_READ_KEYINFO, "TA0P"), KERN_SUCCESS);

    std::atomic<bool> stuckStarted{false}, stuckDone{false};
    kern_return_t stuckStatus = -1;
    std::string stuckBytes;
    Clock::duration stuckTime{};
    std::thread stuckThread([&] {
        stuckStarted = true;
        auto start = Clock::now();
        stuckStatus = call(stuck, SMC_CMD_READ_BYTES, "TC0D", &stuckBytes);
        stuckTime = Clock::now() - start;
        stuckDone = true;
    });

    unsigned meanwhile = 0, wrong = 0;
    kern_return_t closeStatus = -1;
    bool closedMeanwhile = false;
    std::thread quickThread([&] {
        auto deadline = Clock::now() + kDeadline;
        while (!stuckStarted && Clock::now() < deadline) std::this_thread::yield();
        std::this_thread::sleep_for(kHeadStart);
        while (!stuckDone && Clock::now() < deadline) {
            std::string bytes;
            kern_return_t status = call(quick, SMC_CMD_READ_BYTES, "TA0P", &bytes);
            if (stuckDone) break;
            if (status != KERN_SUCCESS || bytes != "1e40") ++wrong;
            if (++meanwhile == 5) {
                closeStatus = IOServiceClose(stuck);
                closedMeanwhile = !stuckDone;
            }
        }
    });
    stuckThread.join();
    quickThread.join();

    EXPECT_GE(stuckTime, kStall) << "the stuck device did not stall the call";
    EXPECT_GE(meanwhile, 5u) << "the other connection's calls waited for the stuck one";
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(closeStatus, KERN_SUCCESS);
    EXPECT_TRUE(closedMeanwhile) << "the close waited for the call in progress";
    // The call in progress kept its session through the close.
    EXPECT_EQ(stuckStatus, KERN_SUCCESS);
    EXPECT_EQ(stuckBytes, "35c0");
    EXPECT_EQ(call(stuck, SMC_CMD_READ_BYTES, "TC0D"), MACH_SEND_INVALID_DEST);
    EXPECT_EQ(IOServiceClose(stuck), MACH_SEND_INVALID_DEST);
    EXPECT_EQ(IOServiceClose(quick), KERN_SUCCESS);
}

}  // namespace
