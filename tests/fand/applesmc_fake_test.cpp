// The daemon on the FUSE fake of the applesmc driver, as root: fpe2
// minimums and the "FS! " bits through the mainline layout, "flt " speeds
// and F%dMd through the T2 patch set's, each given back on SIGTERM; and a
// slow driver, whose every read takes 300 ms, stopped within the bound.
// On each machine and kernel layout of kernel_layout_cases.h, both methods
// run as on the emulator with the same profile, the SMC's fan keys alike,
// but where that driver cannot do the same.
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <cstring>

#include "fand_fixture.h"
#include "kernel_layout_cases.h"
#include "notify_socket.h"
#include "profile.h"
#include "stand_in_fixture.h"

using namespace orvex::fand::test;
using orvex::test::LayoutCase;

namespace {

class OnTheDriver : public FandTest {};

// The bound within which the daemon must have given the fans back and
// ended after SIGTERM (it has 2 s; the margin is for loaded machines).
constexpr auto kStopBound = std::chrono::seconds(5);

using TimePoint = std::chrono::steady_clock::time_point;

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
                    "\"\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n");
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
    writeConfig("interval = 0.5\n[[fan]]\nindex = 0\nsensors = [" + sensors + "]\ncurve = [[50, 0], [80, 100]]\n");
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
    writeConfig("interval = 0.5\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n");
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
    writeConfig("interval = 0.5\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n");

    const NotifySocket socket(dir_ / "notify");
    ASSERT_TRUE(socket.valid());
    orvex::test::ScopedEnv notify("NOTIFY_SOCKET", socket.path().string());
    orvex::test::ScopedEnv watchdog("WATCHDOG_USEC", std::to_string(kWatchdog.count() * 1000000));
    orvex::test::ScopedEnv device("SMC_DEVICE", sysfsDevice());
    auto fand = start({"--verbose"});
    ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
    orvex::test::writeFile(fake_->dir() / ".jam", "1");

    // The pings of the next 4 s, each datagram's time.
    std::vector<TimePoint> pings{std::chrono::steady_clock::now()};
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
    writeConfig(
        "interval = 0.5\nmethod = \"minimum\"\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, "
        "100]]\n");
    orvex::test::ScopedEnv device("SMC_DEVICE", sysfsDevice());
    auto fand = start({"--verbose"});
    EXPECT_EQ(fand->wait(kStopBound), 2) << fand->err();
    EXPECT_EQ(fand->out(), "");
    const std::string err = fand->err();
    EXPECT_NE(err.find("method = \"target\""), std::string::npos) << err;
    EXPECT_NE(err.find("fan_control"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;  // the stand-in's note and the daemon's line
    EXPECT_EQ(hex("F0Mn"), "1cb0");
    EXPECT_FALSE(std::filesystem::exists(state_));
}

// A device call that does not return (the fake holds every read): the
// decision is stuck in it, and no ping reaches the watchdog for longer than
// its time, so the service manager ends the daemon; the next start gives the
// fan back from the state file first.
TEST_F(OnTheDriver, ADecisionStuckInTheDeviceGetsNoPingAndTheNextStartGivesBack) {
    REQUIRE_OR_SKIP(geteuid() == 0, "writing fan keys through the driver needs root");
    constexpr auto kWatchdog = std::chrono::seconds(2);
    useShippedProfile("macbookpro-2fan.txt");
    setCelsius("TC0P", 65);
    fake_.reset();
    MOUNT_FAKE({});
    writeConfig("interval = 0.5\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n");
    const NotifySocket notify(dir_ / "notify");
    ASSERT_TRUE(notify.valid());
    orvex::test::ScopedEnv notifySocket("NOTIFY_SOCKET", notify.path().string());
    orvex::test::ScopedEnv watchdog("WATCHDOG_USEC", std::to_string(kWatchdog.count() * 1000000));
    orvex::test::ScopedEnv device("SMC_DEVICE", sysfsDevice());
    auto fand = start({"--verbose"});
    ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
    EXPECT_FALSE(notify.pingsUntil(std::chrono::steady_clock::now() + kWatchdog).empty()) << "not pinged while alive";

    const std::filesystem::path hang = fake_->dir() / ".hang";
    orvex::test::writeFile(hang, "1");
    auto inADriversRead = [&] { return orvex::test::fileBeingRead(fand->pid()).parent_path() == fake_->dir(); };
    const bool stuck = eventually(inADriversRead, std::chrono::seconds(5));
    notify.drain();  // a ping sent before the call began
    const std::vector<TimePoint> pings =
        stuck ? notify.pingsUntil(std::chrono::steady_clock::now() + kWatchdog + std::chrono::seconds(1))
              : std::vector<TimePoint>{};
    const bool stillStuck = inADriversRead();
    // Past the watchdog's time the service manager kills it.
    fand->signal(SIGKILL);
    orvex::test::writeFile(hang, "0");
    EXPECT_EQ(fand->wait(kStopBound), 128 + SIGKILL);
    ASSERT_TRUE(stuck) << fand->err();
    EXPECT_TRUE(stillStuck);
    EXPECT_EQ(pings.size(), 0u) << "pinged while stuck in the device";
    EXPECT_EQ(rpm("F0Mn"), 4158);
    ASSERT_TRUE(std::filesystem::exists(state_));

    auto next = start({"--verbose"});
    ASSERT_TRUE(next->waitForLines(1)) << next->err();
    next->signal(SIGTERM);
    EXPECT_EQ(next->wait(kStopBound), 0) << next->err();
    EXPECT_EQ(next->err(), "smc-fand: a previous run had not given its fans back: 1 fan given back to the SMC from " +
                               state_.string() + "\n");
    EXPECT_EQ(hex("F0Mn"), "21c0");
    EXPECT_FALSE(std::filesystem::exists(state_));
}

namespace {

// One run of the daemon as text: its exit status, what it printed, whether
// it left its state file, and fan 0's keys in the SMC (each as hex) before
// it started, once it had decided (or ended) and after it ended.
struct DaemonRun {
    int status = 0;
    std::string out, err;
    bool stateLeft = false;
    std::string before, running, after;
};

std::string text(const DaemonRun &r) {
    return "exit " + std::to_string(r.status) + "\nout: " + r.out + "\nerr: " + r.err +
           "\nstate file left: " + (r.stateLeft ? "yes" : "no") + "\nbefore: " + r.before + "\nrunning: " + r.running +
           "\nafter: " + r.after + "\n";
}

// What the daemon's run on a row's driver gives, from its run on the
// emulator with the same profile: the same, except where the driver cannot
// do what the emulator does.
// - The kernel's fan files refuse the T2's fan keys (fanFilesFail): the
//   daemon's first write fails, F0Md's as refused where the layout's
//   manual-control file is only "FS! "'s bit (7.3), and it ends with 1,
//   nothing written.
// - macsmc_hwmon sets only targets and cannot write a minimum, which the
//   device says once when one is written: method minimum is refused in one
//   line after that note, with 2. Method target without fan_control finds
//   no forced mode and ends with 1. With it the fan is taken and given
//   back, the note said for the minimum the give-back writes too; the
//   daemon's last target stays, as the driver takes a fan on any target
//   written, so the device writes none once the fan is given back.
DaemonRun onTheDriver(const LayoutCase &c, const std::string &method, DaemonRun run) {
    const std::string onlyTargets =
        "AppleSMC stand-in: macsmc_hwmon: this driver sets only fan targets (fanN_target); a fan's minimum cannot be "
        "written\n";
    const bool target = method == "target";
    auto nothingWritten = [&](int status, std::string err) {
        run.status = status;
        run.out = "";
        run.err = std::move(err);
        run.stateLeft = false;
        run.running = run.after = run.before;
    };
    if (c.fanFilesFail) {
        const std::string status = target && c.layout73() ? "e00002cf" : "e00002bc";
        nothingWritten(
            1, "smc-fand: fan 0: writing " + std::string(target ? "F0Md" : "F0Mn") + " failed: " + status + "\n");
    } else if (c.macsmc() && !target) {
        nothingWritten(2, onlyTargets +
                              "smc-fand: this machine's driver sets only fan targets, so method \"minimum\" cannot "
                              "work here: set method = \"target\" (with the macsmc_hwmon module parameter fan_control "
                              "on)\n");
    } else if (c.macsmc() && !c.fanControl()) {
        nothingWritten(1, "smc-fand: fan 0: no forced mode (neither F0Md nor \"FS! \") for method target\n");
    } else if (c.macsmc()) {
        run.err = onlyTargets + run.err;
        auto targetIn = [](const std::string &keys) {
            size_t at = keys.find("F0Tg=");
            return std::pair{at, keys.find(' ', at) - at};
        };
        auto [at, length] = targetIn(run.after);
        auto [runningAt, runningLength] = targetIn(run.running);
        run.after.replace(at, length, run.running.substr(runningAt, runningLength));
    }
    return run;
}

class DaemonOnEachLayout : public FandTest, public ::testing::WithParamInterface<LayoutCase> {
protected:
    // Fan 0's keys that the profile has and the daemon may write, as hex:
    // through the device's key table, or on macsmc_hwmon, which has none,
    // from the fake's own SMC (its hidden /.smc).
    std::string fanKeys(bool onDriver) const {
        orvex::platform::Profile shipped, smc;
        std::string error;
        const auto &c = GetParam();
        orvex::platform::parseProfile(
            orvex::test::readFile(std::filesystem::path(SMC_PROFILE_DIR) / c.machine->profile), "shipped", shipped,
            error);
        const bool fromFake = onDriver && c.macsmc();
        if (fromFake) {
            EXPECT_TRUE(orvex::platform::parseProfile(orvex::test::readFile(fake_->dir() / ".smc"), ".smc", smc, error))
                << error;
        }
        std::string keys;
        for (const char *key : {"FS! ", "F0Md", "F0Mn", "F0Tg"}) {
            if (!shipped.find(orvex::smc::keyCode(key))) continue;
            std::string value;
            if (!fromFake) {
                value = hex(key);
            } else if (const auto *k = smc.find(orvex::smc::keyCode(key))) {
                char pair[3];
                for (uint8_t byte : k->bytes) {
                    std::snprintf(pair, sizeof pair, "%02x", byte);
                    value += pair;
                }
            }
            keys += std::string(keys.empty() ? "" : " ") + key + "=" + value;
        }
        return keys;
    }

    // The daemon on fan 0 at 65 °C with `method` until its first decision
    // (or its end), then stopped.
    DaemonRun run(const std::string &method, bool onDriver) {
        DaemonRun r;
        r.before = fanKeys(onDriver);
        writeConfig("interval = 0.5\nmethod = \"" + method +
                    "\"\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n");
        auto fand = start({"--verbose"});
        int status = orvex::test::ChildProcess::kStillRunning;
        EXPECT_TRUE(eventually([&] {
            status = fand->wait(std::chrono::milliseconds(0));
            return status != orvex::test::ChildProcess::kStillRunning || !fand->out().empty();
        })) << fand->err();
        r.running = fanKeys(onDriver);
        if (status == orvex::test::ChildProcess::kStillRunning) {
            fand->signal(SIGTERM);
            status = fand->wait(kStopBound);
        }
        r.status = status;
        r.out = fand->out();
        r.err = fand->err();
        r.stateLeft = std::filesystem::exists(state_);
        r.after = fanKeys(onDriver);
        return r;
    }

    void useMachine() {
        useShippedProfile(GetParam().machine->profile);
        setCelsius("TC0P", 65);  // on the emulator, before the driver reads the profile
    }
};

// Both methods on the emulator, then on the row's driver with the same profile.
TEST_P(DaemonOnEachLayout, RunsAsOnTheEmulator) {
    REQUIRE_OR_SKIP(geteuid() == 0, "writing fan keys through the driver needs root");
    const LayoutCase &c = GetParam();
    for (const std::string method : {"target", "minimum"}) {
        SCOPED_TRACE("method " + method);
        fake_.reset();
        useMachine();
        const DaemonRun emulated = run(method, false);
        EXPECT_EQ(emulated.status, 0) << text(emulated);
        EXPECT_NE(emulated.running, emulated.before) << text(emulated);
        useMachine();
        MOUNT_FAKE(c.fakeOptions(), c.driver);
        orvex::test::ScopedEnv device("SMC_DEVICE", sysfsDevice());
        EXPECT_EQ(text(run(method, true)), text(onTheDriver(c, method, emulated)));
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, DaemonOnEachLayout, ::testing::ValuesIn(orvex::test::kLayoutCases),
                         [](const auto &tested) { return orvex::test::layoutCaseName(tested.param); });

}  // namespace
