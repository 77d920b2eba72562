// Two processes reading different keys at once through the one shared
// selection never get each other's bytes. A third reads without the guard
// (select, then read) to show that the selection really moves meanwhile.
#include "fake_device_fixture.h"
#include "smc.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace orvex::test;

namespace {

constexpr auto kRaceTime = std::chrono::seconds(3);

struct Tally {
    unsigned right = 0, wrong = 0, failed = 0;
};

// Repeatedly reads `key` through the access layer, comparing with `expected`.
Tally readThroughDevice(const char *key, const std::string &expected) {
    Tally tally;
    io_connect_t h = 0;
    if (SMCOpen(&h) != 0) return {0, 0, 1};
    auto end = std::chrono::steady_clock::now() + kRaceTime;
    while (std::chrono::steady_clock::now() < end) {
        SMCValue v;
        if (SMCReadKey2(key, &v, h) != KERN_SUCCESS)
            ++tally.failed;
        else if (v.size == expected.size() && std::string(v.bytes, v.size) == expected)
            ++tally.right;
        else
            ++tally.wrong;
    }
    SMCClose(h);
    return tally;
}

// The same without the guard: select index `index`, then read its bytes.
Tally readUnguarded(const std::string &dir, uint32_t index, const std::string &expected) {
    Tally tally;
    int select = open((dir + "/key_at_index").c_str(), O_RDWR);
    int data = open((dir + "/key_at_index_data").c_str(), O_RDONLY);
    std::string text = std::to_string(index) + "\n";
    auto end = std::chrono::steady_clock::now() + kRaceTime;
    while (std::chrono::steady_clock::now() < end) {
        char bytes[64];
        ssize_t n = -1;
        if (pwrite(select, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
            n = pread(data, bytes, sizeof bytes, 0);
        if (n < 0)
            ++tally.failed;
        else if (std::string(bytes, static_cast<size_t>(n)) == expected)
            ++tally.right;
        else
            ++tally.wrong;
    }
    close(select);
    close(data);
    return tally;
}

// Runs `body` in a child process and returns its tally.
template <typename Body>
pid_t spawn(int pipeOut, Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("SMC_TRACE");
        Tally t = body();
        _exit(write(pipeOut, &t, sizeof t) == sizeof t ? 0 : 1);
    }
    return pid;
}

// On our fake and on the kernel's own driver, whose selection is as shared.
class SelectionRace : public FakeDeviceTest, public ::testing::WithParamInterface<Driver> {};

TEST_P(SelectionRace, GuardedReadersNeverGetEachOthersBytes) {
    // Same size, type and neighbourhood: only the bytes tell them apart.
    // The driver loads only where FNum reads.
    useProfile(
        "  AAAA  [ui32]  (bytes 11 11 11 11)\n"
        "  BBBB  [ui32]  (bytes 33 33 33 33)\n"
        "  FNum  [ui8 ]  (bytes 00)\n"
        "  ZZZZ  [ui32]  (bytes 22 22 22 22)\n");
    MOUNT_FAKE({"--slow-select=300"}, GetParam());
    ScopedEnv device("SMC_DEVICE", sysfsDevice());
    const std::string a(4, '\x11'), z(4, '\x22'), b(4, '\x33');

    int pipes[3][2];
    for (auto &p : pipes) ASSERT_EQ(pipe(p), 0);
    pid_t children[] = {
        spawn(pipes[0][1], [&] { return readThroughDevice("AAAA", a); }),
        spawn(pipes[1][1], [&] { return readThroughDevice("ZZZZ", z); }),
        spawn(pipes[2][1], [&] { return readUnguarded(fake_->dir().string(), 2, b); }),  // BBBB
    };
    Tally tallies[3];
    for (int i = 0; i < 3; ++i) {
        int status = 0;
        ASSERT_EQ(read(pipes[i][0], &tallies[i], sizeof(Tally)), static_cast<ssize_t>(sizeof(Tally)));
        waitpid(children[i], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        close(pipes[i][0]);
        close(pipes[i][1]);
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "AAAA" : "ZZZZ");
        EXPECT_EQ(tallies[i].wrong, 0u);
        EXPECT_GT(tallies[i].right, 0u);
        RecordProperty(i == 0 ? "AAAA_right" : "ZZZZ_right", static_cast<int>(tallies[i].right));
        RecordProperty(i == 0 ? "AAAA_busy" : "ZZZZ_busy", static_cast<int>(tallies[i].failed));
    }
    // Without the guard the selection is seen moving: the race is real here.
    EXPECT_GT(tallies[2].wrong, 0u) << "the unguarded reader never lost its selection";
    std::printf("guarded: %u+%u right, %u+%u gave up; unguarded: %u right, %u wrong\n", tallies[0].right,
                tallies[1].right, tallies[0].failed, tallies[1].failed, tallies[2].right, tallies[2].wrong);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SelectionRace, ::testing::Values(Driver::fake, Driver::kernel),
                         [](const auto &tested) { return tested.param == Driver::kernel ? "Kernel" : "Fake"; });

}  // namespace
