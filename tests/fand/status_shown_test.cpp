// What people and machines see of a running daemon: the service manager's
// status line, the status file with smc-fand --status (and --json), and the
// metrics textfile, on the emulator and on the FUSE fake; none of it left
// once the daemon stops, a file a killed daemon left not taken for a
// running one, and no line on standard output per decision without --verbose.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>

#include "fand_fixture.h"
#include "golden_file.h"
#include "notify_socket.h"
#include "stand_in_fixture.h"

using namespace orvex::fand::test;
using orvex::test::ChildProcess;

namespace {

constexpr auto kStopBound = std::chrono::seconds(5);

class StatusShown : public FandTest {
protected:
    std::filesystem::path statusFile() const { return dir_ / "run" / "fand.status"; }
    std::filesystem::path textfile() const { return dir_ / "fand.prom"; }

    // smc-fand --status [--json] for the test's state file.
    Finished status(bool json = false) const {
        std::vector<std::string> args{"--status", "--state", state_.string()};
        if (json) args.push_back("--json");
        return runToEnd(args);
    }

    // The report with the daemon's pid as PID, for the golden file.
    static std::string withoutPid(std::string report, pid_t pid) {
        const std::string given = "(pid " + std::to_string(pid) + ")";
        if (size_t at = report.find(given); at != std::string::npos) report.replace(at, given.size(), "(pid PID)");
        return report;
    }

    // The report with each time of the day it was made ("2026-12-25T14:50:00Z") as TIME.
    static std::string withoutTimes(std::string report) {
        auto isTime = [&](size_t at) {
            const std::string_view form = "dddd-dd-ddTdd:dd:ddZ";
            if (at + form.size() > report.size()) return false;
            for (size_t i = 0; i < form.size(); ++i)
                if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(report[at + i]))
                                   : report[at + i] != form[i])
                    return false;
            return true;
        };
        for (size_t at = 0; at < report.size(); ++at)
            if (isTime(at)) report.replace(at, 20, "TIME");
        return report;
    }

    // `promtool check metrics` on the textfile: its output, empty when clean.
    std::string promtoolSays() const {
        const auto promtool = orvex::test::programOnPath("promtool");
        if (promtool.empty()) return "promtool is not installed (scripts/install-deps)";
        const std::string script = promtool.string() + " check metrics < " + textfile().string();
        ChildProcess check("/bin/sh", "promtool", dir_, {"-c", script});
        const int status = check.wait(std::chrono::seconds(30));
        return status == 0 ? check.err() + check.out() : "exit " + std::to_string(status) + ": " + check.err();
    }

    static bool hasLine(const std::string &text, const std::string &line) {
        return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
    }
};

const char *const kTwoFans =
    "interval = 0.5\n"
    "[[fan]]\nindex = 0\nsensors = [\"TC0P\", \"TC0D\"]\ncurve = [[50, 0], [80, 100]]\nhysteresis = 0\n"
    "[[fan]]\nindex = 1\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\nhysteresis = 0\n";

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Fan 0 held at 65 °C, fan 1 too but with its actual speed unreadable, then
// both handed back: the status line follows, each text sent once; the file,
// --status and the metrics show each fan; SIGTERM takes the files away.
TEST_F(StatusShown, TheLineTheFileAndTheMetricsFollowTheDecisionsAndGoAtTheEnd) {
    useShippedProfile("macbookpro-2fan.txt", "fail read F1Ac e00002ca\n");
    writeConfig(kTwoFans);
    setCelsius("TC0P", 65);
    setCelsius("TC0D", 40);
    const NotifySocket socket(dir_ / "notify");
    ASSERT_TRUE(socket.valid());
    orvex::test::ScopedEnv notify("NOTIFY_SOCKET", socket.path().string());
    const double started = wallSeconds();
    auto fand = start({"--textfile", textfile().string()});
    const pid_t pid = fand->pid();

    const std::string held = "STATUS=fan 0: 4158 rpm for TC0P 65 °C; fan 1: 3850 rpm for TC0P 65 °C";
    std::vector<std::string> sent;
    ASSERT_TRUE(socket.receiveUntil([&](const std::string &m) { return m == held; }, std::chrono::seconds(10), sent))
        << fand->err();
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(statusFile()); }));
    Finished report = status();
    EXPECT_EQ(report.status, 0) << report.err;
    orvex::test::expectGolden(std::filesystem::path(FAND_EXPECTED) / "status_held.txt",
                              withoutTimes(withoutPid(report.out, pid)));
    EXPECT_EQ(report.err, "");

    Finished json = status(true);
    EXPECT_EQ(json.status, 0) << json.err;
    const nlohmann::json object = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(object.is_object()) << json.out;
    EXPECT_EQ(object["pid"], pid);
    ASSERT_EQ(object["fans"].size(), 2u) << json.out;
    EXPECT_EQ(object["fans"][0]["state"], "held");
    EXPECT_EQ(object["fans"][0]["held_rpm"], 4158);
    EXPECT_EQ(object["fans"][0]["actual_rpm"], 2160);
    EXPECT_EQ(object["fans"][0]["sensor"], "TC0P");
    EXPECT_EQ(object["fans"][1]["actual_rpm"], nullptr);  // its read failed
    EXPECT_EQ(object["fans"][1]["losses"], 0);
    // Verified at a decision since the daemon started.
    for (const nlohmann::json &fan : object["fans"]) {
        ASSERT_TRUE(fan["verified"].is_number()) << json.out;
        EXPECT_GE(fan["verified"].get<double>(), started - 1) << json.out;
        EXPECT_LE(fan["verified"].get<double>(), wallSeconds() + 1) << json.out;
    }
    struct stat st {};
    ASSERT_EQ(::stat(statusFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(textfile()); }));
    EXPECT_EQ(promtoolSays(), "");
    const std::string metrics = orvex::test::readFile(textfile());
    for (const char *line : {"smc_fand_held_rpm{fan=\"0\"} 4158", "smc_fand_held_rpm{fan=\"1\"} 3850",
                             "smc_fand_actual_rpm{fan=\"0\"} 2160", "smc_fand_held{fan=\"1\"} 1"})
        EXPECT_TRUE(hasLine(metrics, line)) << line << " in\n" << metrics;
    EXPECT_EQ(metrics.find("smc_fand_actual_rpm{fan=\"1\"}"), std::string::npos) << metrics;

    // No usable reading for either fan: both go back to the SMC.
    setCelsius("TC0P", 0);
    setCelsius("TC0D", 0);
    const std::string back = "STATUS=fan 0: SMC (no usable reading); fan 1: SMC (no usable reading)";
    ASSERT_TRUE(socket.receiveUntil([&](const std::string &m) { return m == back; }, std::chrono::seconds(10), sent))
        << fand->err();
    waitForDecisions(pid, "TC0P", 2);
    for (const NotifySocket::Message &m : socket.receiveFor(std::chrono::milliseconds(1200))) sent.push_back(m.text);
    std::vector<std::string> lines;
    for (const std::string &m : sent)
        if (m.starts_with("STATUS=")) lines.push_back(m);
    // Each text once: sent only when it changed, however many decisions.
    EXPECT_EQ(std::adjacent_find(lines.begin(), lines.end()), lines.end());
    EXPECT_EQ(lines.back(), back);
    EXPECT_LE(lines.size(), 8u);
    ASSERT_TRUE(eventually([&] { return hasLine(orvex::test::readFile(textfile()), "smc_fand_held{fan=\"0\"} 0"); }));
    EXPECT_EQ(orvex::test::readFile(textfile()).find("smc_fand_held_rpm"), std::string::npos);
    EXPECT_EQ(promtoolSays(), "");
    EXPECT_NE(status().out.find("  state          handed back (no usable reading)\n"), std::string::npos);

    EXPECT_EQ(fand->out(), "");  // no line per decision without --verbose
    fand->signal(SIGTERM);
    EXPECT_EQ(fand->wait(kStopBound), 0) << fand->err();
    EXPECT_FALSE(std::filesystem::exists(statusFile()));
    EXPECT_FALSE(std::filesystem::exists(textfile()));
    Finished after = status();
    EXPECT_EQ(after.status, 1);
    EXPECT_EQ(after.out, "");
    EXPECT_EQ(after.err, "smc-fand: not running\n");
}

// --status on the daemon's own lock: a status file a killed daemon left is
// said to be stale (and --restore removes it); a held lock with no file or a file that makes no sense
// is one line and 1, and the file's text never reaches the terminal.
TEST_F(StatusShown, NoDaemonAStaleFileAndAFileThatMakesNoSenseAreOneLineAndExitOne) {
    Finished none = status();
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "smc-fand: not running\n");

    useShippedProfile("macbookpro-2fan.txt");
    writeConfig(kTwoFans);
    setCelsius("TC0P", 65);
    auto fand = start();
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(statusFile()); })) << fand->err();
    fand->signal(SIGKILL);
    fand->wait(kStopBound);
    Finished stale = status(true);
    EXPECT_EQ(stale.status, 1);
    EXPECT_EQ(stale.out, "");
    EXPECT_EQ(stale.err,
              "smc-fand: not running (" + statusFile().string() + " was left by a daemon that did not stop cleanly)\n");
    // --restore, as the unit runs it after every stop, takes the stale file away.
    Finished restore = runToEnd({"--restore", "--state", state_.string()});
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_FALSE(std::filesystem::exists(statusFile()));

    // The test holds the lock, as a daemon would.
    const int lock = ::open((state_.string() + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const struct {
        std::optional<std::string> text;
        std::string err;
    } cases[] = {
        {std::nullopt, "smc-fand: running, but with no status yet in " + statusFile().string() + "\n"},
        {"\x1b[2J{", "smc-fand: the status file " + statusFile().string() + " makes no sense: not JSON\n"},
        {std::string(70000, '['),
         "smc-fand: cannot read the status file " + statusFile().string() + ": larger than 64 KiB\n"},
        {R"({"pid":1,"last_verified_decision":null,"fans":[{"fan":0}]})",
         "smc-fand: the status file " + statusFile().string() +
             " makes no sense: fan 1 of the list: no field method\n"},
    };
    for (const auto &c : cases) {
        std::filesystem::remove(statusFile());
        if (c.text) orvex::test::writeFile(statusFile(), *c.text);
        for (bool json : {false, true}) {
            Finished shown = status(json);
            EXPECT_EQ(shown.status, 1) << c.err;
            EXPECT_EQ(shown.out, "");
            EXPECT_EQ(shown.err, c.err);
        }
    }
    ::close(lock);
}

// On the kernel driver's files: the actual speed comes from fan1_input,
// one read of it a decision.
TEST_F(StatusShown, OnTheDriverTheActualSpeedIsTheDriversFanInput) {
    REQUIRE_OR_SKIP(geteuid() == 0, "writing fan keys through the driver needs root");
    useShippedProfile("macbookpro-2fan.txt");
    setCelsius("TC0P", 65);
    fake_.reset();
    MOUNT_FAKE({"--layout=mainline"});
    writeConfig("interval = 0.5\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n");
    orvex::test::ScopedEnv device("SMC_DEVICE", sysfsDevice());
    auto fand = start({"--textfile", textfile().string()});
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(statusFile()); })) << fand->err();
    const int actual = rpm("F0Ac");
    Finished report = status();
    EXPECT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.out.find("  held speed     4158 rpm\n  actual speed   " + std::to_string(actual) + " rpm\n"),
              std::string::npos)
        << report.out;
    EXPECT_TRUE(hasLine(orvex::test::readFile(textfile()), "smc_fand_actual_rpm{fan=\"0\"} " + std::to_string(actual)));
    EXPECT_EQ(promtoolSays(), "");
    const size_t before = callsOf(fand->pid(), "5", "F0Ac"), decisions = callsOf(fand->pid(), "5", "TC0P");
    waitForDecisions(fand->pid(), "TC0P", 2);
    EXPECT_EQ(callsOf(fand->pid(), "5", "F0Ac") - before, callsOf(fand->pid(), "5", "TC0P") - decisions);
    fand->signal(SIGTERM);
    EXPECT_EQ(fand->wait(kStopBound), 0) << fand->err();
    EXPECT_FALSE(std::filesystem::exists(textfile()));
}
