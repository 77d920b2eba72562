// Root's listings under load on one driver: smc-monitor sampling every
// 0.2 s and four `smc -l` loops, all taking turns on the one selection. Each
// of the 100 listings is the whole listing, as on an idle machine: none
// empty, short or with a value read as zero bytes, and none fails.
#include "child_process.h"
#include "fake_device_fixture.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace orvex::test;

namespace {

constexpr size_t kLoops = 4;
constexpr int kListingsPerLoop = 25;
constexpr auto kListingBound = std::chrono::seconds(30);

struct Listing {
    int status;
    std::string out, err;
};

Listing listOnce(const std::filesystem::path &dir) {
    ChildProcess smc(SMC_PROGRAM, "smc", dir, {"-l"});
    int status = smc.wait(kListingBound);
    return {status, smc.out(), smc.err()};
}

class ListingContention : public FakeDeviceTest {};

TEST_F(ListingContention, EveryListingIsWholeWhileOthersTakeTurns) {
    ASSERT_EQ(geteuid(), 0u) << "the key table needs root, as CI runs";
    useProfile(readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt"));
    MOUNT_FAKE();
    const std::string expected = onEmulator([&] { return listOnce(dir_).out; });
    ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 56) << expected;  // #KEY among them

    ScopedEnv device("SMC_DEVICE", sysfsDevice());
    ScopedEnv noTrace("SMC_TRACE", std::nullopt);  // one trace file for all would be its own contention
    ChildProcess monitor(MONITOR_PROGRAM, "monitor", dir_, {"--interval", "0.2"});
    ASSERT_TRUE(monitor.waitForLines(1)) << monitor.err();

    std::vector<std::vector<Listing>> listings(kLoops);
    std::vector<std::thread> loops;
    for (size_t loop = 0; loop < kLoops; ++loop) {
        const auto folder = dir_ / ("loop" + std::to_string(loop));
        std::filesystem::create_directory(folder);
        loops.emplace_back([&listings, folder, loop] {
            for (int i = 0; i < kListingsPerLoop; ++i) listings[loop].push_back(listOnce(folder));
        });
    }
    for (auto &loop : loops) loop.join();

    int wrong = 0;
    for (const auto &loop : listings)
        for (const Listing &l : loop)
            if (l.status != 0 || l.out != expected || !l.err.empty()) {
                if (++wrong <= 3) ADD_FAILURE() << "exit " << l.status << ", stderr \"" << l.err << "\"\n" << l.out;
            }
    EXPECT_EQ(wrong, 0) << "of " << kLoops * kListingsPerLoop << " listings";
    EXPECT_EQ(monitor.err(), "");
    EXPECT_EQ(monitor.wait(std::chrono::milliseconds(0)), ChildProcess::kStillRunning) << "the monitor gave up";
}

}  // namespace
