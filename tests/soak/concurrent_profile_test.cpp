// Eight processes each write their own key of one emulated profile while
// eight others keep opening connections and reading every key: no write is
// lost, no reader sees a half-written file or a value going backwards, and
// the profile still parses at the end.
#include "profile_file.h"
#include "smc.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

using orvex::test::ScopedEnv;
using orvex::test::StandInTest;

namespace {

using ConcurrentProfile = StandInTest;

constexpr int kWriters = 8;
constexpr int kReaders = 8;
constexpr unsigned kWrites = 500;
constexpr int kBusyRetries = 5;

std::string writerKey(int i) { return "WR0" + std::to_string(i); }

// Counters the children share with the test.
struct Shared {
    std::atomic<int> writersDone;
    std::atomic<long> readRounds;
    std::atomic<long> valuesMidway;  // reads that saw a write in progress
};

unsigned valueOf(const SMCValue &v) { return _strtoul(v.bytes, static_cast<int>(v.size), 10); }

// Each child returns its exit status: 0, or the step that went wrong.
int writer(int i) {
    io_connect_t h = 0;
    if (SMCOpen(&h) != 0) return 10;
    SMCValue value{};
    std::snprintf(value.key, sizeof value.key, "%s", writerKey(i).c_str());
    value.size = 2;
    for (unsigned n = 1; n <= kWrites; ++n) {
        value.bytes[0] = static_cast<char>(n >> 8);
        value.bytes[1] = static_cast<char>(n);
        // Busy is the writer lock's honest answer when a disk flush under
        // load held it past its bound: nothing was written, so try again.
        kern_return_t s = SMCWriteKey2(value, h);
        for (int retry = 0; s == kIOReturnBusy && retry < kBusyRetries; ++retry) s = SMCWriteKey2(value, h);
        if (s != kIOReturnSuccess) {
            std::fprintf(stderr, "writer %d: write %u: %08x\n", i, n, static_cast<unsigned>(s));
            return 11;
        }
    }
    SMCClose(h);
    return 0;
}

int reader(Shared &shared) {
    unsigned last[kWriters] = {};
    bool more = true;
    while (more) {
        more = shared.writersDone.load() < kWriters;  // one full round after the last write
        io_connect_t h = 0;
        if (SMCOpen(&h) != 0) return 20;  // a torn file would not load
        for (int i = 0; i < kWriters; ++i) {
            SMCValue v;
            if (SMCReadKey2(writerKey(i).c_str(), &v, h) != kIOReturnSuccess || v.size != 2) return 21;
            unsigned now = valueOf(v);
            if (now < last[i] || now > kWrites) return 22;
            if (now > 0 && now < kWrites) shared.valuesMidway++;
            last[i] = now;
        }
        SMCClose(h);
        shared.readRounds++;
    }
    for (unsigned seen : last)
        if (seen != kWrites) return 23;
    return 0;
}

TEST_F(ConcurrentProfile, WritersLoseNothingAndReadersSeeWholeFiles) {
    std::string profile = "# shared by sixteen processes\n  FNum  [ui8 ]  2 (bytes 02)\n";
    for (int i = 0; i < kWriters; ++i) profile += "  " + writerKey(i) + "  [ui16]  (bytes 00 00)\n";
    useProfile(profile);
    ScopedEnv noTrace("SMC_TRACE", std::nullopt);  // sixteen processes tracing would only slow this down

    void *memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto *shared = new (memory) Shared{};

    std::fflush(nullptr);
    std::vector<pid_t> readers, writers;
    for (int j = 0; j < kReaders; ++j) {
        pid_t pid = fork();
        if (pid == 0) _exit(reader(*shared));
        readers.push_back(pid);
    }
    for (int i = 0; i < kWriters; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            int status = writer(i);
            shared->writersDone++;
            _exit(status);
        }
        writers.push_back(pid);
    }
    auto exitStatus = [](pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    for (pid_t pid : writers) EXPECT_EQ(exitStatus(pid), 0) << "writer " << pid;
    for (pid_t pid : readers) EXPECT_EQ(exitStatus(pid), 0) << "reader " << pid;
    EXPECT_GT(shared->valuesMidway.load(), 0) << "no reader overlapped the writes";

    orvex::platform::Profile after;
    std::string error;
    ASSERT_TRUE(orvex::platform::loadProfile(profile_.string(), after, error)) << error;
    for (int i = 0; i < kWriters; ++i) {
        uint32_t code = 0;
        for (char c : writerKey(i)) code = code << 8 | static_cast<uint8_t>(c);
        const auto *key = after.find(code);
        ASSERT_TRUE(key) << writerKey(i);
        EXPECT_EQ(key->bytes, (std::vector<uint8_t>{kWrites >> 8, kWrites & 0xff})) << writerKey(i);
    }
    EXPECT_EQ(profileText().rfind("# shared by sixteen processes\n", 0), 0u);
    munmap(memory, sizeof(Shared));
}

}  // namespace
