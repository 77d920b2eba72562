// Starting and ending the daemon: configuration errors and an SMC that does
// not open or take the first write, a dry run, the built-in plan, a run
// killed with SIGKILL, given back by --restore and by the next start, and a
// second daemon or --restore refused while one runs.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "as_user.h"
#include "fand_fixture.h"
#include "text_file.h"

using namespace orvex::fand::test;

namespace {

constexpr auto kStopBound = std::chrono::seconds(5);

class StartAndStop : public FandTest {};

const std::string kFanZero = "interval = 0.5\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n";

}  // namespace

TEST_F(StartAndStop, WrongConfigurationsAndCommandLinesEndWithTwoAndWriteNothing) {
    useShippedProfile("macbookpro-2fan.txt");
    const std::string path = config_.string();
    const struct {
        std::string config;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"[[fan]]\nindex = 5\nsensors = [\"TC0P\"]\n",
         {},
         "smc-fand: " + path + ":1: fan.index: the SMC has no fan 5 (no F5Mn and F5Mx)\n"},
        {"[[fan]]\nindex = 0\nsensors = [\"TZZZ\", \"TYYY\"]\n",
         {},
         "smc-fand: " + path +
             ":3: fan.sensors: this machine has no TZZZ, TYYY; fan 0 goes without\n"
             "smc-fand: " +
             path + ":3: fan.sensors: fan 0 is left with no sensor this machine has\n"},
        {"[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[60, 0], [50, 100]]\n",
         {},
         "smc-fand: " + path + ":4: fan.curve: wants points rising in temperature\n"},
        {kFanZero,
         {"--interval", "0.1"},
         "smc-fand: --interval wants a number of seconds from 0.5 to 60, not \"0.1\"\nTry 'smc-fand --help'.\n"},
    };
    const std::string profile = profileText();
    for (const auto &c : cases) {
        writeConfig(c.config);
        std::vector<std::string> args{"--config", path, "--state", state_.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Finished run = runToEnd(args);
        EXPECT_EQ(run.status, 2) << c.config;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(profileText(), profile);
        EXPECT_FALSE(std::filesystem::exists(state_));
    }
}

TEST_F(StartAndStop, AnSmcThatDoesNotOpenOrTakeTheFirstWriteEndsWithOne) {
    writeConfig(kFanZero);
    const struct {
        std::string extra, device, err;
    } cases[] = {
        {"fail open e00002c7\n", "", "smc-fand: cannot open the SMC: IOServiceOpen() = e00002c7\n"},
        {"", "none", "smc-fand: no SMC found\n"},
        {"fail write F0Mn e00002bc\n", "", "smc-fand: fan 0: writing F0Mn failed: e00002bc\n"},
    };
    for (const auto &c : cases) {
        useShippedProfile("macbookpro-2fan.txt");
        setCelsius("TC0P", 65);
        appendToProfile(c.extra);
        orvex::test::ScopedEnv device("SMC_DEVICE", c.device.empty() ? std::getenv("SMC_DEVICE") : c.device);
        Finished run = runToEnd({"--config", config_.string(), "--state", state_.string()});
        EXPECT_EQ(run.status, 1) << c.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(state_));  // given back and removed
    }
}

// An emulated profile whose folder is a read-only mount (as ProtectSystem=
// strict leaves it) could take no write: the daemon says so once, naming
// the folder, and ends with 2, a set-up fault systemd does not restart.
TEST_F(StartAndStop, AnEmulatedProfileInAReadOnlyFolderEndsWithTwoNamingTheFolder) {
    writeConfig(kFanZero);
    const std::filesystem::path folder = dir_ / "read-only";
    std::filesystem::create_directories(folder);
    const std::filesystem::path profile = folder / "laptop.txt";
    orvex::test::writeFile(profile,
                           orvex::test::readFile(std::filesystem::path(SMC_PROFILE_DIR) / "macbookpro-2fan.txt"));
    const std::string before = orvex::test::readFile(profile);
    orvex::test::ScopedEnv device("SMC_DEVICE", "emulator:" + profile.string());
    const std::string seen = orvex::test::fromChild([&]() -> std::string {
        // A mount namespace of its own: the read-only mount ends with the child.
        if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making / private: ") + std::strerror(errno);
        if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("read-only bind mount: ") + std::strerror(errno);
        Finished run = runToEnd({"--config", config_.string(), "--state", state_.string()});
        return std::to_string(run.status) + "|" + run.out + "|" + run.err;
    });
    EXPECT_EQ(seen, "2||smc-fand: the emulated SMC's profile " + profile.string() +
                        " is in a folder smc-fand cannot write, " + folder.string() +
                        " (Read-only file system): fan writes are stored there; under systemd, add ReadWritePaths=" +
                        folder.string() + " to the unit's drop-in (smc-fand(8))\n");
    EXPECT_EQ(orvex::test::readFile(profile), before);
    EXPECT_FALSE(std::filesystem::exists(state_));
}

namespace {

// `profile` with `key`'s line replaced by one of type and bytes `rest`.
std::string withKey(std::string profile, const std::string &key, const std::string &rest) {
    const size_t at = profile.find("  " + key + "  ");
    EXPECT_NE(at, std::string::npos) << key;
    return profile.replace(at, profile.find('\n', at) - at, "  " + key + "  " + rest);
}

const std::string kBothFans = kFanZero + "[[fan]]\nindex = 1\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n";

}  // namespace

// Limits the SMC reports that no fan has leave that fan to the SMC, named
// with its values on one line; the other fan is driven as ever.
TEST_F(StartAndStop, AFanWhoseLimitsAreNoFansIsLeftToTheSmcAndTheOtherRuns) {
    const struct {
        const char *profile, *key, *rest, *why;
    } cases[] = {
        {"macbookpro-t2.txt", "F0Mx", "[flt ]  (bytes 00 00 80 7f)", "its maximum of infinity is no fan's"},
        {"macbookpro-t2.txt", "F0Mx", "[flt ]  (bytes 00 00 c0 7f)", "its maximum of NaN is no fan's"},
        {"macbookpro-t2.txt", "F0Mx", "[flt ]  (bytes 00 00 00 00)", "its maximum of 0 rpm is no fan's"},
        {"macbookpro-t2.txt", "F0Mx", "[flt ]  (bytes 00 50 c3 46)", "its maximum of 25000 rpm is no fan's"},
        {"macbookpro-t2.txt", "F0Mn", "[flt ]  (bytes 00 80 bb 45)",
         "its minimum of 6000 rpm is above its maximum of 5616 rpm"},
        {"macbookpro-2fan.txt", "F0Mn", "[fpe2]  (bytes 80 00)",
         "its minimum of 8192 rpm is above its maximum of 6156 rpm"},
        {"macbookpro-2fan.txt", "F0Mx", "[fpe2]  (bytes 00 00)", "its maximum of 0 rpm is no fan's"},
    };
    writeConfig(kBothFans);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.key + " " + c.rest);
        useProfile(withKey(orvex::test::readFile(std::filesystem::path(SMC_PROFILE_DIR) / c.profile), c.key, c.rest));
        setCelsius("TC0P", 65);
        const std::string fanZero = hex("F0Mn");
        auto fand = start({"--verbose"});
        ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
        const std::string state = orvex::test::readFile(state_);
        EXPECT_EQ(state.find("fan 0"), std::string::npos) << state;
        EXPECT_NE(state.find("fan 1"), std::string::npos) << state;
        // The T2 laptop's fan 1 is forced (F1Md 01) as shipped: put in
        // automatic for its minimum to count, its mode recorded and given back.
        const bool t2 = std::string(c.profile) == "macbookpro-t2.txt";
        if (t2) {
            EXPECT_NE(state.find("forced-by own-key mode \"F1Md\" \"ui8 \" 01\n"), std::string::npos) << state;
            EXPECT_TRUE(eventually([&] { return hex("F1Md") == "00"; }));
        }
        fand->signal(SIGTERM);
        EXPECT_EQ(fand->wait(kStopBound), 0);
        const std::string rpm = t2 ? "3450" : "3850";
        EXPECT_EQ(fand->out(), "fan 1: " + rpm + " rpm (TC0P 65.0 °C)\n");
        const std::string suffix = std::string(c.why).ends_with("no fan's") ? " (1 to 20000 rpm)" : "";
        EXPECT_EQ(fand->err(),
                  std::string("smc-fand: fan 0: ") + c.why + suffix + ": left to the SMC\n" +
                      (t2 ? "smc-fand: fan 1: found in forced mode, where its minimum does nothing: put in automatic "
                            "mode\n"
                          : ""));
        if (t2) {
            EXPECT_EQ(hex("F1Md"), "01");
        }
        EXPECT_EQ(callsOf(fand->pid(), "6", "F0Mn"), 0u);
        EXPECT_EQ(hex("F0Mn"), fanZero);
        EXPECT_FALSE(std::filesystem::exists(state_));
    }
}

TEST_F(StartAndStop, WhenNoFanIsLeftItEndsWithOneAndWritesNothing) {
    std::string profile = orvex::test::readFile(std::filesystem::path(SMC_PROFILE_DIR) / "macbookpro-2fan.txt");
    useProfile(withKey(withKey(profile, "F0Mn", "[fpe2]  (bytes 80 00)"), "F1Mx", "[fpe2]  (bytes 00 00)"));
    writeConfig(kBothFans);
    const std::string before = profileText();
    Finished run = runToEnd({"--config", config_.string(), "--state", state_.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "smc-fand: fan 0: its minimum of 8192 rpm is above its maximum of 6156 rpm: left to the SMC\n"
              "smc-fand: fan 1: its maximum of 0 rpm is no fan's (1 to 20000 rpm): left to the SMC\n"
              "smc-fand: no fan is left to control\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(profileText(), before);
    EXPECT_FALSE(std::filesystem::exists(state_));
}

TEST_F(StartAndStop, ADryRunDecidesAndPrintsButWritesNothing) {
    useShippedProfile("macbookpro-2fan.txt");
    writeConfig(
        "interval = 0.5\n[[fan]]\nindex = 0\nsensors = [\"TZZZ\", \"TC0P\"]\ncurve = [[50, 0], [80, 100]]\nfall_rate = "
        "0\n");
    setCelsius("TC0P", 65);
    const std::string profile = profileText();
    auto fand = start({"--verbose", "--dry-run"});
    ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
    setCelsius("TC0P", 20);
    ASSERT_TRUE(fand->waitForLines(2)) << fand->err();
    const std::string written = profileText();
    fand->signal(SIGTERM);
    EXPECT_EQ(fand->wait(kStopBound), 0);
    EXPECT_EQ(fand->out(), "fan 0: 4158 rpm (TC0P 65.0 °C)\nfan 0: 2160 rpm (TC0P 20.0 °C)\n");
    EXPECT_EQ(fand->err(), "smc-fand: " + config_.string() +
                               ":4: fan.sensors: this machine has no TZZZ; fan 0 goes without\n"
                               "smc-fand: dry run: nothing is written\n");
    EXPECT_EQ(callsOf(fand->pid(), "6", "F0Mn"), 0u);
    EXPECT_EQ(hex("F0Mn"), "21c0");
    EXPECT_FALSE(std::filesystem::exists(state_));
    EXPECT_FALSE(std::filesystem::exists(state_.parent_path()));
}

// Without a file: every fan, with the catalog's priority-1 keys; on the
// laptop TC0F (55 °C) is the hottest of them, below the default curve's
// start, so each fan keeps its minimum. The shipped configuration does the
// same, and an edit of its curve changes the speeds.
TEST_F(StartAndStop, WithoutAFileOrWithTheShippedOneEveryFanFollowsTheCatalogsFirstPriority) {
    ASSERT_FALSE(std::filesystem::exists("/etc/orvex-smc/fand.toml")) << "this machine has a configuration of its own";
    const std::string shipped = orvex::test::readFile(SHIPPED_FAND_CONFIG);
    const std::string curve = "curve = [[56, 0], [61, 70], [95, 100]]";
    ASSERT_NE(shipped.find(curve), std::string::npos);
    std::string edited = shipped;
    edited.replace(edited.find(curve), curve.size(), "curve = [[50, 0], [60, 100]]");
    const struct {
        const char *what;
        std::optional<std::string> config;
        std::string out;
    } cases[] = {
        {"no file", std::nullopt, "fan 0: 2160 rpm (TC0F 55.0 °C)\nfan 1: 2000 rpm (TC0F 55.0 °C)\n"},
        {"the shipped file", shipped, "fan 0: 2160 rpm (TC0F 55.0 °C)\nfan 1: 2000 rpm (TC0F 55.0 °C)\n"},
        {"its curve edited", edited, "fan 0: 4158 rpm (TC0F 55.0 °C)\nfan 1: 3850 rpm (TC0F 55.0 °C)\n"},
    };
    for (const auto &c : cases) {
        std::filesystem::remove(config_);
        if (c.config) writeConfig(*c.config);
        useShippedProfile("macbookpro-2fan.txt");
        auto fand = start({"--verbose", "--dry-run", "--interval", "0.5"});
        ASSERT_TRUE(fand->waitForLines(2)) << c.what << ": " << fand->err();
        fand->signal(SIGTERM);
        EXPECT_EQ(fand->wait(kStopBound), 0) << c.what;
        EXPECT_EQ(fand->out(), c.out) << c.what;
    }
}

// The catalog's lowercase keys (Macs of 2013 and later) drive the fans
// too, except where the machine has the uppercase kin: that one is the
// sensor, and the lowercase key, hotter here, is left out.
TEST_F(StartAndStop, EveryFanTakesALowercaseKeyOnlyWithoutItsUppercaseKin) {
    const struct {
        const char *what, *profile;
        std::string extra, out;
    } cases[] = {
        {"both forms", "macbookpro-2fan.txt", "  TC1c  [sp78]  (bytes 46 00)\n",
         "fan 0: 2160 rpm (TC0F 55.0 °C)\nfan 1: 2000 rpm (TC0F 55.0 °C)\n"},
        {"only lowercase", "macbookpro-2fan.txt", "  TC0c  [sp78]  (bytes 46 00)\n",
         "fan 0: 5275 rpm (TC0c 70.0 °C)\nfan 1: 4884 rpm (TC0c 70.0 °C)\n"},
        {"only lowercase, shipped", "macbookpro-2013.txt", "",
         "fan 0: 2000 rpm (TCXc 55.5 °C)\nfan 1: 2000 rpm (TCXc 55.5 °C)\n"},
    };
    for (const auto &c : cases) {
        useShippedProfile(c.profile, c.extra);
        auto fand = start({"--verbose", "--dry-run", "--interval", "0.5"});
        ASSERT_TRUE(fand->waitForLines(2)) << c.what << ": " << fand->err();
        fand->signal(SIGTERM);
        EXPECT_EQ(fand->wait(kStopBound), 0) << c.what;
        EXPECT_EQ(fand->out(), c.out) << c.what;
        EXPECT_EQ(fand->err(), "smc-fand: dry run: nothing is written\n") << c.what;
    }
}

// A run killed outright leaves its raised minimum; --restore, or the next
// start, gives back the original recorded before the first write.
TEST_F(StartAndStop, AfterSigkillRestoreAndTheNextStartGiveBackTheTrueOriginal) {
    useShippedProfile("macbookpro-2fan.txt");
    writeConfig(kFanZero);
    setCelsius("TC0P", 65);
    auto killedRun = [&] {
        auto fand = start({"--verbose"});
        EXPECT_TRUE(fand->waitForLines(1)) << fand->err();
        fand->signal(SIGKILL);
        EXPECT_EQ(fand->wait(kStopBound), 128 + SIGKILL);
        EXPECT_EQ(rpm("F0Mn"), 4158);
        EXPECT_TRUE(std::filesystem::exists(state_));
    };

    killedRun();
    Finished restore = runToEnd({"--restore", "--state", state_.string()});
    EXPECT_EQ(restore.status, 0);
    EXPECT_EQ(restore.err, "smc-fand: restored: 1 fan given back to the SMC from " + state_.string() + "\n");
    EXPECT_EQ(hex("F0Mn"), "21c0");
    EXPECT_FALSE(std::filesystem::exists(state_));
    Finished again = runToEnd({"--restore", "--state", state_.string()});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "smc-fand: no state file " + state_.string() + ": nothing to restore\n");

    killedRun();
    auto next = start({"--verbose"});
    ASSERT_TRUE(next->waitForLines(1)) << next->err();
    // It started from the original, not from the 4158 it found.
    EXPECT_NE(orvex::test::readFile(state_).find("F0Mn \"fpe2\" 21c0"), std::string::npos);
    EXPECT_EQ(rpm("F0Mn"), 4158);
    next->signal(SIGTERM);
    EXPECT_EQ(next->wait(kStopBound), 0);
    EXPECT_EQ(next->err(), "smc-fand: a previous run had not given its fans back: 1 fan given back to the SMC from " +
                               state_.string() + "\n");
    EXPECT_EQ(hex("F0Mn"), "21c0");
    EXPECT_FALSE(std::filesystem::exists(state_));
}

// One daemon per state file: a second one, and --restore, are refused while
// the first runs, each with one line naming it and without a write; the
// first then gives back the true originals.
TEST_F(StartAndStop, ASecondDaemonAndRestoreAreRefusedWhileOneRuns) {
    useShippedProfile("macbookpro-2fan.txt");
    writeConfig(kFanZero);
    setCelsius("TC0P", 65);
    auto first = start({"--verbose"});
    ASSERT_TRUE(first->waitForLines(1)) << first->err();
    const std::string state = orvex::test::readFile(state_);
    const std::string refusal =
        "smc-fand: another smc-fand (pid " + std::to_string(first->pid()) + ") holds " + state_.string() + ".lock\n";
    const std::vector<std::string> refused[] = {
        {"--config", config_.string(), "--state", state_.string()},
        {"--restore", "--state", state_.string()},
    };
    for (const auto &args : refused) {
        SCOPED_TRACE(args[0]);
        Finished run = runToEnd(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, refusal);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(rpm("F0Mn"), 4158);
        EXPECT_EQ(orvex::test::readFile(state_), state);
    }
    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(kStopBound), 0) << first->err();
    EXPECT_EQ(first->err(), "");
    EXPECT_EQ(hex("F0Mn"), "21c0");
    EXPECT_FALSE(std::filesystem::exists(state_));
    struct stat lock {};
    ASSERT_EQ(::stat((state_.string() + ".lock").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_mode & 0777, 0600u);
    // Free again: the next start takes it.
    auto next = start({"--verbose"});
    ASSERT_TRUE(next->waitForLines(1)) << next->err();
    next->signal(SIGTERM);
    EXPECT_EQ(next->wait(kStopBound), 0) << next->err();
}

// The lock's folder is the state file's: one that others may write, or a
// link, is refused before anything is written.
TEST_F(StartAndStop, AStateFolderOpenToOthersIsRefused) {
    useShippedProfile("macbookpro-2fan.txt");
    writeConfig(kFanZero);
    setCelsius("TC0P", 65);
    const std::filesystem::path folder = state_.parent_path();
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0777);
    Finished run = runToEnd({"--config", config_.string(), "--state", state_.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "smc-fand: the state folder " + folder.string() +
                           " is not a folder of this user's closed to others' writes; refused\n");
    EXPECT_EQ(hex("F0Mn"), "21c0");
    EXPECT_FALSE(std::filesystem::exists(state_));
}
