// Four processes read four different keys of the FUSE fake of the applesmc
// driver for ten seconds. The driver's key selection is one for the whole
// machine, so readers race for it: a read may fail, but none may return
// another key's bytes.
#include "fake_device_fixture.h"
#include "smc.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

using namespace orvex::test;

namespace {

constexpr int kReaders = 4;
constexpr auto kRunTime = std::chrono::seconds(10);
// Keys and bytes are paired by index. All four byte pairs differ, so a reader handed another key's
// value cannot mistake it for its own.
const char *const kKeys[kReaders] = {"TA0P", "TB0T", "TC0D", "TG0D"};
const unsigned char kBytes[kReaders][2] = {{0x21, 0x40}, {0x2b, 0x80}, {0x35, 0xc0}, {0x3f, 0x00}};

// One per reader, updated in the child and read by the parent once the children have ended.
struct Tally {
    std::atomic<long> good, failed, wrong;
};

void readFor(int r, Tally &tally) {
    io_connect_t h = 0;
    // Counted as wrong, not failed, because failed reads are tolerated and a reader that never
    // connected must fail the test.
    if (SMCOpen(&h) != 0) {
        tally.wrong++;
        return;
    }
    auto end = std::chrono::steady_clock::now() + kRunTime;
    while (std::chrono::steady_clock::now() < end) {
        SMCValue v;
        if (SMCReadKey2(kKeys[r], &v, h) != kIOReturnSuccess) {
            tally.failed++;
            continue;
        }
        // The size is checked too: a successful read that returns no data counts as wrong.
        bool mine = v.size == 2 && std::memcmp(v.bytes, kBytes[r], 2) == 0;
        (mine ? tally.good : tally.wrong)++;
    }
    SMCClose(h);
}

class FuseReaders : public FakeDeviceTest {};

TEST_F(FuseReaders, NoReadReturnsAnotherKeysBytes) {
    std::string profile = "  FNum  [ui8 ]  (bytes 00)\n";
    for (int r = 0; r < kReaders; ++r) {
        char line[64];
        std::snprintf(line, sizeof line, "  %s  [sp78]  (bytes %02x %02x)\n", kKeys[r], kBytes[r][0], kBytes[r][1]);
        profile += line;
    }
    useProfile(profile);
    MOUNT_FAKE();
    ScopedEnv device("SMC_DEVICE", sysfsDevice());
    ScopedEnv noTrace("SMC_TRACE", std::nullopt);

    // Shared mapping: in ordinary memory each child would count in its own copy after the fork and
    // the parent would see zeros.
    void *memory = mmap(nullptr, sizeof(Tally) * kReaders, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto *tallies = new (memory) Tally[kReaders]{};
    std::fflush(nullptr);
    pid_t pids[kReaders];
    for (int r = 0; r < kReaders; ++r) {
        pids[r] = fork();
        if (pids[r] == 0) {
            readFor(r, tallies[r]);
            _exit(0);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Shows only that the child ended normally; readFor returns nothing, so its findings are
        // in the tallies.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int r = 0; r < kReaders; ++r) {
        EXPECT_EQ(tallies[r].wrong.load(), 0) << kKeys[r];
        // Without this, a run in which every read failed would pass with no wrong bytes.
        EXPECT_GT(tallies[r].good.load(), 0) << kKeys[r];
        std::printf("%s: %ld right, %ld failed\n", kKeys[r], tallies[r].good.load(), tallies[r].failed.load());
    }
    munmap(memory, sizeof(Tally) * kReaders);
}

}  // namespace
