// SIGINT and SIGTERM while the device does not answer: the FUSE fake of the
// applesmc driver makes every read of fan1_input take far longer than the
// bound, and the monitor, as a user without root, reads that file at each
// connection's start and in every sample.
//
// No process can leave a FUSE read before the file system answers it (the
// kernel waits that out even after SIGKILL), so the bound is on the monitor
// ending: its exit has begun, which leaves SIGKILL pending in the thread still
// in the read. It is reaped once the fake answers, with status 0, and what
// the stuck sample would have written never comes.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "as_user.h"
#include "case_name.h"
#include "fake_device_fixture.h"
#include "monitor_process.h"
#include "stand_in_fixture.h"

namespace orvex::monitor {
namespace {

using namespace std::chrono_literals;
using orvex::test::readFile;
using orvex::test::ScopedEnv;
using test::MonitorProcess;

// Each stuck read; the bound on the end is well under it, so an end that
// waited for the read fails the test.
constexpr auto kStall = 5000ms;
constexpr auto kEndBound = 3s;

struct StuckCase {
    const char *name;
    bool inASample;  // else while the first connection opens
    int signal;
    bool textfile;  // else JSON on standard output
};

void PrintTo(const StuckCase &c, std::ostream *out) { *out << c.name; }

class MonitorStuck : public orvex::test::FakeDeviceTest, public ::testing::WithParamInterface<StuckCase> {
protected:
    // Waits (bounded) until `done`, polling.
    static bool eventually(const std::function<bool()> &done, std::chrono::milliseconds bound) {
        for (auto deadline = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(5ms))
            if (done()) return true;
        return false;
    }
};

TEST_P(MonitorStuck, AStopIsAnsweredWithinTheBoundAndEndsWithZero) {
    ASSERT_EQ(::geteuid(), 0u) << "runs the monitor as another user, which needs root";
    const StuckCase &c = GetParam();
    useProfile(readFile(SHIPPED_PROFILE));
    mountFake({"--stall=fan1_input:" + std::to_string(kStall.count())});
    ASSERT_EQ(fake_->state(), orvex::test::FakeMount::State::mounted) << fake_->reason();

    // The user reaches the mount point and writes the textfile's folder.
    ::chmod(dir_.c_str(), 0755);
    const std::filesystem::path folder = dir_ / "textfiles", textfile = folder / "smc.prom";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0777);

    ScopedEnv device("SMC_DEVICE", sysfsDevice());
    std::vector<std::string> args{"--interval", "0.1"};
    if (c.textfile)
        args.insert(args.end(), {"--prometheus", textfile.string()});
    else
        args.push_back("--json");
    MonitorProcess monitor(dir_, args, {.user = orvex::test::kNobody, .outputToPipe = false});

    // Two connections open, each waiting once for the file, then the first
    // sample waits too: only after it is out is a wait a sample's.
    auto firstSampleOut = [&] { return c.textfile ? std::filesystem::exists(textfile) : !monitor.out().empty(); };
    if (c.inASample) {
        ASSERT_TRUE(eventually(firstSampleOut, 6 * kStall)) << monitor.err();
    }
    auto stuck = [&] { return test::fileBeingRead(monitor.pid()) == fake_->dir() / "fan1_input"; };
    ASSERT_TRUE(eventually(stuck, 2 * kStall)) << monitor.err();
    std::string before = c.textfile && c.inASample ? readFile(textfile) : "";
    auto inode = [&] {
        struct stat st {};
        return ::stat(textfile.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const ino_t written = inode();

    monitor.signal(c.signal);
    EXPECT_TRUE(eventually([&] { return test::isEnding(monitor.pid()); }, kEndBound));
    EXPECT_EQ(monitor.wait(kStall + kEndBound), 0);
    EXPECT_EQ(monitor.err(), "");
    if (c.textfile) {
        // The sample written before stays whole and in place (a later one
        // would be a new file); the stuck one left nothing.
        EXPECT_EQ(inode(), written);
        EXPECT_EQ(readFile(textfile), before);
        EXPECT_NE(before.find("node_hwmon_fan_rpm{chip=\"smc\",sensor=\"fan1\"}"), std::string::npos) << before;
        for (const auto &entry : std::filesystem::directory_iterator(folder)) EXPECT_EQ(entry.path(), textfile);
    } else if (c.inASample) {
        // The completed sample is out in full: one JSON line.
        std::string out = monitor.out();
        ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(nlohmann::json::parse(out)["fans"][0]["rpm"], 2160);
    } else {
        EXPECT_EQ(monitor.out(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(, MonitorStuck,
                         ::testing::Values(StuckCase{"OpeningTheSmcSigterm", false, SIGTERM, false},
                                           StuckCase{"InASampleSigint", true, SIGINT, false},
                                           StuckCase{"InASampleWithATextfileSigterm", true, SIGTERM, true}),
                         orvex::test::caseName);

// On the kernel's own driver with its real delays and its SMC jammed, each
// read the monitor makes fails with EIO only after the driver's two status
// waits (up to 2 x 262 ms). A SIGTERM in the middle of such reads ends the
// monitor within its bound of 1 s, with status 0. Asserted within 2 s for
// a loaded two-core machine under sanitizers.
TEST_F(MonitorStuck, ASigtermWhileEveryReadTimesOutOnTheKernelsDriverEndsWithinASecond) {
    useProfile(readFile(SHIPPED_PROFILE));
    mountFake({"--real-timing"}, orvex::test::Driver::kernel);
    ASSERT_EQ(fake_->state(), orvex::test::FakeMount::State::mounted) << fake_->reason();
    ScopedEnv device("SMC_DEVICE", sysfsDevice());
    MonitorProcess monitor(dir_, {"--interval", "0.1", "--json"});
    ASSERT_TRUE(eventually([&] { return !monitor.out().empty(); }, 10s)) << monitor.err();

    orvex::test::writeFile(fake_->dir() / ".jam", "1");
    auto inADriversRead = [&] { return test::fileBeingRead(monitor.pid()).parent_path() == fake_->dir(); };
    ASSERT_TRUE(eventually(inADriversRead, 5s)) << monitor.err();
    monitor.signal(SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(monitor.wait(5s), 0) << monitor.err();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s);
}

}  // namespace
}  // namespace orvex::monitor
