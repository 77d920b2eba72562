// The daemon on the FUSE fake of the applesmc driver, as root: fpe2
// minimums and the "FS! " bits through the mainline layout, "flt " speeds
// and F%dMd through the T2 patch set's, each given back on SIGTERM; and a
// slow driver, whose every read takes 300 ms, stopped within the bound.
#include <signal.h>

#include <algorithm>
#include <cstring>

#include "fand_fixture.h"
#include "notify_socket.h"

using namespace orvex::fand::test;

namespace {

class OnTheDriver : public FandTest {};

// The bound within which the daemon must have given the fans back and
// ended after SIGTERM (it has 2 s; the margin is for loaded machines).
constexpr auto kStopBound = std::chrono::seconds(5);

}  // namespace

TEST_F(OnTheDriver, EachLayoutAndMethodWritesThroughTheDriversFilesAndGivesBack) {
    REQUIRE_OR_SKIP(geteuid() == 0, "writing fan keys through the driver needs root");
    const struct {
        const char *profile, *layout, *method;
        std::vector<std::pair<const char *, std::string>> running, after;
    } cases[] = {
        {"macbookpro-2fan.txt", "--layout=mainline", "minimum", {{"F0Mn", "40f8"}}, {{"F0Mn", "21c0"}}},
        {"macbookpro-2fan.txt",
         "--layout=mainline",
         "target",
         {{"FS! ", "0001"}, {"F0Tg", "40f8"}},
         {{"FS! ", "0000"}, {"F0Mn", "21c0"}}},
        {"macbookpro-t2.txt", "--layout=t2", "minimum", {{"F0Mn", "00e06845"}}, {{"F0Mn", "0080e544"}}},
        {"macbookpro-t2.txt",
         "--layout=t2",
         "target",
         {{"F0Md", "01"}, {"F0Tg", "00e06845"}, {"F1Md", "01"}},
         {{"F0Md", "00"}, {"F1Md", "01"}}},
        // macsmc_hwmon: the target through fanN_target, given back by 0 there.
        {"macbookpro-t2.txt", "--layout=macsmc", "target", {{"F0Tg", "3a38"}}, {{"F0Mn", "1cb0"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.layout + ", method " + c.method);
        useShippedProfile(c.profile);
        setCelsius("TC0P", 65);  // in the profile the fake serves
        fake_.reset();
        MOUNT_FAKE({c.layout});
        writeConfig(std::string("interval = 0.5\nmethod = \"") + c.method +
                    "\"\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\n");
        orvex::test::ScopedEnv device("SMC_DEVICE", sysfsDevice());
        auto fand = start({"--verbose"});
        ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
        EXPECT_EQ(fand->out(),
                  "fan 0: " + std::string(c.profile[11] == 't' ? "3726" : "4158") + " rpm (TC0P 65.0 °C)\n");
        for (const auto &[key, bytes] : c.running) EXPECT_EQ(hex(key), bytes) << key;
        fand->signal(SIGTERM);
        EXPECT_EQ(fand->wait(kStopBound), 0) << fand->err();
        for (const auto &[key, bytes] : c.after) EXPECT_EQ(hex(key), bytes) << key;
        EXPECT_FALSE(std::filesystem::exists(state_));
    }
}

// Every value read through the driver takes 300 ms, and fan 0 has all 25 of
// the laptop's temperature sensors: one decision reads for 7.5 s, longer
// than the bound. SIGTERM in the middle of one still ends the daemon, the
// fan given back, within the bound.
TEST_F(OnTheDriver, ASlowDriverIsStoppedBetweenReadsWithinTheBound) {
    REQUIRE_OR_SKIP(geteuid() == 0, "writing fan keys through the driver needs root");
    useShippedProfile("macbookpro-2fan.txt");
    setCelsius("TC0P", 65);
    std::string sensors;  // every key line of a T key
    const std::string profile = profileText();
    for (size_t at = 0; (at = profile.find("\n  T", at)) != std::string::npos; at += 5)
        sensors += (sensors.empty() ? "\"" : ", \"") + profile.substr(at + 3, 4) + "\"";
    ASSERT_EQ(std::count(sensors.begin(), sensors.end(), ','), 24) << sensors;
    fake_.reset();
    MOUNT_FAKE({"--stall=key_at_index_data:300"});
    writeConfig("interval = 0.5\n[[fan]]\nindex = 0\nsensors = [" + sensors + "]\n");
    orvex::test::ScopedEnv device("SMC_DEVICE", sysfsDevice());
    auto fand = start({"--verbose"});
    // Making the plan and the first decision read each sensor: a minute at most.
    ASSERT_TRUE(eventually([&] { return !fand->out().empty(); }, std::chrono::seconds(60))) << fand->err();
    EXPECT_EQ(fand->out(), "fan 0: 4158 rpm (TC0P 65.0 °C)\n");
    // Now in the next decision's reads.
    const auto signalled = std::chrono::steady_clock::now();
    fand->signal(SIGTERM);
    EXPECT_EQ(fand->wait(kStopBound), 0) << fand->err();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, kStopBound);
    EXPECT_EQ(hex("F0Mn"), "21c0");
    EXPECT_FALSE(std::filesystem::exists(state_));
}

// On the kernel's own driver with its real delays and its SMC jammed once
// the daemon runs: every read and write fails with EIO only after the
// driver's two status waits (up to 2 x 262 ms each). SIGTERM in the middle of
// such reads still ends the daemon within the bound; the fan cannot be given
// back, so it ends with 1 and keeps its state file for --restore.
TEST_F(OnTheDriver, AJammedKernelDriverWithRealDelaysIsStoppedWithinTheBound) {
    REQUIRE_OR_SKIP(geteuid() == 0, "writing fan keys through the driver needs root");
    useShippedProfile("macbookpro-2fan.txt");
    setCelsius("TC0P", 65);
    fake_.reset();
    MOUNT_FAKE({"--real-timing"}, orvex::test::Driver::kernel);
    writeConfig("interval = 0.5\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\n");
    orvex::test::ScopedEnv device("SMC_DEVICE", sysfsDevice());
    auto fand = start({"--verbose"});
    ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
    orvex::test::writeFile(fake_->dir() / ".jam", "1");
    auto inADriversRead = [&] { return orvex::test::fileBeingRead(fand->pid()).parent_path() == fake_->dir(); };
    ASSERT_TRUE(eventually(inADriversRead, std::chrono::seconds(5))) << fand->err();
    const auto signalled = std::chrono::steady_clock::now();
    fand->signal(SIGTERM);
    int status = fand->wait(kStopBound);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, kStopBound);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fand->err(),
              "smc-fand: cannot give back fan 0: writing F0Mn failed: e00002ca\n"
              "smc-fand: the state file " +
                  state_.string() + " is kept: smc-fand --restore tries again\n");
    EXPECT_TRUE(std::filesystem::exists(state_));
}

// The service manager's watchdog, asking for a ping within 3 s, keeps
// getting them while the jammed kernel driver with real delays makes every
// read of a decision time out: no gap between pings reaches the watchdog's
// time, over decisions that all fail their reads.
TEST_F(OnTheDriver, TheWatchdogKeepsBeingPingedThroughDecisionsWhoseReadsAllTimeOut) {
    REQUIRE_OR_SKIP(geteuid() == 0, "writing fan keys through the driver needs root");
    constexpr auto kWatchdog = std::chrono::seconds(3);
    useShippedProfile("macbookpro-2fan.txt");
    setCelsius("TC0P", 65);
    fake_.reset();
    MOUNT_FAKE({"--real-timing"}, orvex::test::Driver::kernel);
    writeConfig("interval = 0.5\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\n");

    const NotifySocket socket(dir_ / "notify");
    ASSERT_TRUE(socket.valid());
    orvex::test::ScopedEnv notify("NOTIFY_SOCKET", socket.path().string());
    orvex::test::ScopedEnv watchdog("WATCHDOG_USEC", std::to_string(kWatchdog.count() * 1000000));
    orvex::test::ScopedEnv device("SMC_DEVICE", sysfsDevice());
    auto fand = start({"--verbose"});
    ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
    orvex::test::writeFile(fake_->dir() / ".jam", "1");

    // The pings of the next 4 s, each datagram's time.
    std::vector<std::chrono::steady_clock::time_point> pings{std::chrono::steady_clock::now()};
    const auto end = pings.front() + std::chrono::seconds(4);
    for (const NotifySocket::Message &message : socket.receiveFor(std::chrono::seconds(4)))
        if (message.text.find("WATCHDOG=1") != std::string::npos) pings.push_back(message.came);
    pings.push_back(end);
    for (size_t i = 1; i < pings.size(); ++i) EXPECT_LT(pings[i] - pings[i - 1], kWatchdog) << "gap after ping " << i;
    EXPECT_GT(pings.size(), 3u);
    fand->signal(SIGTERM);
    EXPECT_EQ(fand->wait(kStopBound), 1) << fand->err();
}

// macsmc_hwmon sets only targets: method minimum is a configuration error,
// said in one line at the first decision, with nothing left written.
TEST_F(OnTheDriver, MinimumMethodOnADriverThatSetsOnlyTargetsIsAConfigurationError) {
    REQUIRE_OR_SKIP(geteuid() == 0, "writing fan keys through the driver needs root");
    useShippedProfile("macbookpro-t2.txt");
    setCelsius("TC0P", 65);
    fake_.reset();
    MOUNT_FAKE({"--layout=macsmc"});
    writeConfig("interval = 0.5\nmethod = \"minimum\"\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\n");
    orvex::test::ScopedEnv device("SMC_DEVICE", sysfsDevice());
    auto fand = start();
    EXPECT_EQ(fand->wait(kStopBound), 2) << fand->err();
    EXPECT_EQ(fand->out(), "");
    const std::string err = fand->err();
    EXPECT_NE(err.find("method = \"target\""), std::string::npos) << err;
    EXPECT_NE(err.find("fan_control"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;  // the stand-in's note and the daemon's line
    EXPECT_EQ(hex("F0Mn"), "1cb0");
    EXPECT_FALSE(std::filesystem::exists(state_));
}
