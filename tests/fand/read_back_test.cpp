// The daemon's run in this process, on the emulator and on the FUSE fake of
// the driver, with its clocks in the test's hands: after every decision the
// test writes from outside (as another program, or the SMC itself, would),
// moves the clocks a minute on or across a sleep, and looks at the status.
// What the daemon reads back, the losses it says and counts, the hand-back
// after five in a row, the try once a minute, and a sleep written again.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include "daemon.h"
#include "fand_fixture.h"
#include "stand_in_fixture.h"

using namespace orvex::fand;
using namespace orvex::fand::test;

namespace {

// Where a case runs: the emulator, or the fake in one of its layouts.
struct Device {
    const char *profile;
    const char *layout;  // nullptr: the emulator
};
constexpr Device kEmulatedLaptop{"macbookpro-2fan.txt", nullptr}, kEmulatedT2{"macbookpro-t2.txt", nullptr},
    kMainlineLaptop{"macbookpro-2fan.txt", "--layout=mainline"}, kT2Laptop{"macbookpro-t2.txt", "--layout=t2"},
    kMacsmc{"macbookpro-t2.txt", "--layout=macsmc"};

std::string where(const Device &device, Method method) {
    return std::string(device.profile) + " on " + (device.layout ? device.layout : "the emulator") + ", method " +
           methodName(method);
}

// TC0P at 65 °C drives fan 0 half way: 4158 rpm on the laptop, 3726 on the T2 one.
std::string speedLine(const Device &device) {
    return std::string("fan 0: ") + (std::string(device.profile) == "macbookpro-t2.txt" ? "3726" : "4158") +
           " rpm (TC0P 65.0 °C)\n";
}

// What a descriptor is written, taken into a file of its own while this lives.
class Taken {
public:
    explicit Taken(int fd) : fd_(fd), saved_(::dup(fd)), file_(std::tmpfile()) {
        std::fflush(nullptr);
        ::dup2(::fileno(file_), fd_);
    }
    ~Taken() { release(); }
    std::string release() {
        if (saved_ < 0) return {};
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
        std::string text;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
        std::fclose(file_);
        return text;
    }

private:
    int fd_, saved_;
    std::FILE *file_;
};

// The daemon's own lines of `err`, without the device's notes.
std::string daemonLines(const std::string &err) {
    std::string lines;
    for (size_t at = 0, end; at < err.size(); at = end + 1) {
        end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        if (err.compare(at, 10, "smc-fand: ") == 0) lines += err.substr(at, end - at) + "\n";
    }
    return lines;
}

class ReadBack : public FandTest {
protected:
    struct Ran {
        int status = -1;
        std::string out, err;
        std::vector<DaemonStatus> after;  // the status after each decision, from the first
    };

    // Serves `device` with TC0P at 65 °C; false when the fake could not mount (the test has failed or skipped).
    bool serve(const Device &device) {
        device_.reset();
        fake_.reset();
        useShippedProfile(device.profile);
        setCelsius("TC0P", 65);
        if (!device.layout) return true;
        mountFake({device.layout});
        if (fake_->state() != orvex::test::FakeMount::State::mounted) return false;
        device_.emplace("SMC_DEVICE", sysfsDevice());
        return true;
    }

    // Runs the daemon on fan 0 (TC0P) until `step`, told each decision's
    // number (from 1) and status, returns false (at decision 40 at most).
    Ran run(Method method, const std::function<bool(long, const DaemonStatus &)> &step) {
        Plan plan;
        plan.interval = 0.25;  // well past the emulator's 100 ms for another connection's write to show
        plan.method = method;
        FanPlan fan;
        fan.sensors = {"TC0P"};
        fan.curve = {{50, 0}, {80, 100}};
        plan.fans = {fan};
        Ran ran;
        RunSettings settings;
        settings.plan = plan;
        settings.statePath = state_.string();
        settings.dryRun = false;
        settings.verbose = true;  // the line for every speed written, compared below
        settings.clocks.read = [this] {
            ClockReading now = readClocks();
            now.monotonic += ahead_;
            now.boottime += ahead_ + asleep_;
            return now;
        };
        settings.clocks.wall = [this] { return wall_; };
        settings.listener = [&](const DaemonStatus &status) {
            ran.after.push_back(status);
            wall_ = static_cast<double>(status.decisions + 1);
            if (!step(status.decisions, status) || status.decisions >= 40) ::raise(SIGTERM);
        };
        wall_ = 1;
        io_connect_t connection = 0;
        std::string opened = orvex::test::capturedStdout([&] { SMCOpen(&connection); });
        EXPECT_NE(connection, 0u) << opened;
        if (connection == 0) return ran;
        // The stop takes the SIGTERM the step raises, blocked meanwhile: the
        // mask is put back after, or the fakes started later would inherit it.
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        StopRequests stop;
        FanKeys keys(connection);
        {
            // The fixture's own reads capture standard output while the daemon's is taken here.
            Taken out(1), err(2);
            ran.status = runDaemon(keys, settings, stop, Notifier());
            ran.out = out.release();
            ran.err = err.release();
        }
        stop.requested();  // a SIGTERM still waiting is taken
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        SMCClose(connection);
        return ran;
    }

    std::optional<orvex::test::ScopedEnv> device_;
    double ahead_ = 0;   // seconds both clocks are ahead of the real ones
    double asleep_ = 0;  // seconds CLOCK_BOOTTIME is ahead of CLOCK_MONOTONIC beyond that
    double wall_ = 1;    // the wall clock: the number of the decision being made
};

#define SERVE_OR_RETURN(device)   \
    do {                          \
        if (!serve(device)) {     \
            REQUIRE_FAKE(*fake_); \
            return;               \
        }                         \
    } while (0)

}  // namespace

// A write from outside after the first decision: the second finds it, says
// it, counts it and writes the fan again at once, though the speed it wants
// has not moved; the third finds it held and writes nothing.
TEST_F(ReadBack, ALossFromOutsideIsSaidCountedAndWrittenAgain) {
    const struct {
        Device device;
        Method method;
        const char *key, *outside, *held;
        std::string line;
    } cases[] = {
        {kEmulatedLaptop, Method::minimum, "F0Mn", "21c0", "40f8", "F0Mn reads 2160, not 4158"},
        {kEmulatedLaptop, Method::target, "FS! ", "0000", "0001", "\"FS! \" bit 0 reads 0, not 1"},
        {kEmulatedLaptop, Method::target, "F0Tg", "21c0", "40f8", "F0Tg reads 2160, not 4158"},
        {kEmulatedT2, Method::target, "F0Md", "00", "01", "F0Md reads 0, not 1"},
        {kEmulatedT2, Method::minimum, "F0Mn", "00a0e544", "00e06845", "F0Mn reads 1837, not 3726"},
        {kMainlineLaptop, Method::minimum, "F0Mn", "21c0", "40f8", "F0Mn reads 2160, not 4158"},
        {kMainlineLaptop, Method::target, "FS! ", "0000", "0001", "\"FS! \" bit 0 reads 0, not 1"},
        {kT2Laptop, Method::target, "F0Md", "00", "01", "F0Md reads 0, not 1"},
        {kT2Laptop, Method::minimum, "F0Mn", "0080e544", "00e06845", "F0Mn reads 1836, not 3726"},
        {kMacsmc, Method::target, "F0Tg", "1cb0", "3a38", "F0Tg reads 1836, not 3726"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(where(c.device, c.method) + ", " + c.key);
        SERVE_OR_RETURN(c.device);
        std::string held, writesBefore;
        size_t speedWrites[2] = {};
        const char *speedKey = c.method == Method::minimum ? "F0Mn" : "F0Tg";
        Ran ran = run(c.method, [&](long decision, const DaemonStatus &) {
            if (decision == 1) writeHex(c.key, c.outside);
            if (decision == 2) {
                held = hex(c.key);
                speedWrites[0] = callsOf(getpid(), "6", speedKey);
            }
            if (decision == 3) speedWrites[1] = callsOf(getpid(), "6", speedKey);
            return decision < 3;
        });
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(ran.out, speedLine(c.device));
        EXPECT_EQ(daemonLines(ran.err), "smc-fand: fan 0: " + c.line + ": written again\n");
        EXPECT_EQ(held, c.held);
        EXPECT_EQ(speedWrites[1], speedWrites[0]) << "the held speed was written again at the third decision";
        ASSERT_EQ(ran.after.size(), 3u);
        for (long d = 1; d <= 3; ++d) {
            const FanStatus &fan = ran.after[static_cast<size_t>(d - 1)].fans.at(0);
            EXPECT_EQ(fan.state, FanStatus::State::held) << d;
            EXPECT_EQ(fan.losses, d == 1 ? 0 : 1) << d;
            EXPECT_EQ(fan.verified, static_cast<double>(d)) << d;  // at every decision, written again at once
            EXPECT_EQ(ran.after[static_cast<size_t>(d - 1)].lastVerifiedDecision, static_cast<double>(d)) << d;
        }
    }
}

// The SMC takes the fan back after every decision: the fifth loss in a row
// hands it back (its original given back), and nothing is written until a
// minute has passed; then a try that holds takes it up again. On the
// emulator a try first fails (the SMC drops the write): given back again,
// the next try a minute after that one.
TEST_F(ReadBack, FiveLossesInARowHandTheFanBackAndATryOnceAMinuteTakesItUp) {
    const struct {
        Device device;
        Method method;
        const char *key, *outside;
        std::string lost, held;
        const char *dropped;  // a fault that drops the try's write, on the emulator
        std::vector<std::pair<const char *, std::string>> givenBack;
    } cases[] = {
        {kEmulatedLaptop,
         Method::minimum,
         "F0Mn",
         "21c0",
         "F0Mn reads 2160, not 4158",
         "F0Mn holds 4158",
         "fail write F0Mn 00000000\n",
         {{"F0Mn", "21c0"}}},
        {kEmulatedT2,
         Method::target,
         "F0Md",
         "00",
         "F0Md reads 0, not 1",
         "F0Tg holds 3726",
         "fail write F0Tg 00000000\n",
         {{"F0Md", "00"}, {"F0Tg", "00201e45"}}},
        {kMainlineLaptop,
         Method::target,
         "FS! ",
         "0000",
         "\"FS! \" bit 0 reads 0, not 1",
         "F0Tg holds 4158",
         nullptr,
         {{"FS! ", "0000"}, {"F0Tg", "21c0"}}},
        {kT2Laptop,
         Method::minimum,
         "F0Mn",
         "0080e544",
         "F0Mn reads 1836, not 3726",
         "F0Mn holds 3726",
         nullptr,
         {{"F0Mn", "0080e544"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(where(c.device, c.method) + ", " + c.key);
        SERVE_OR_RETURN(c.device);
        ahead_ = 0;
        std::vector<std::vector<std::string>> keys;  // after decisions 6 to 8: the keys given back
        long takenUpAt = 0;
        Ran ran = run(c.method, [&](long decision, const DaemonStatus &status) {
            if (decision <= 5) writeHex(c.key, c.outside);
            if (decision >= 6 && decision <= 8) {
                keys.emplace_back();
                for (const auto &given : c.givenBack) keys.back().push_back(hex(given.first));
            }
            // The minute is up for decision 9; a try dropped there waits a minute more.
            if (decision == 8 && c.dropped) appendToProfile(c.dropped);
            if (decision == 8) ahead_ += 60;
            if (decision == 9 && c.dropped) {
                std::string text = profileText();  // the SMC takes writes again
                text.erase(text.find(c.dropped), std::strlen(c.dropped));
                orvex::test::writeFile(profile_, text);
            }
            if ((decision == 9 || decision == 10) && c.dropped) ahead_ += 30;
            if (status.fans.at(0).state == FanStatus::State::held && decision > 6) takenUpAt = decision;
            return takenUpAt == 0;
        });
        EXPECT_EQ(ran.status, 0);
        std::string err;
        for (int i = 0; i < 4; ++i) err += "smc-fand: fan 0: " + c.lost + ": written again\n";
        err += "smc-fand: fan 0: " + c.lost +
               ": control lost 5 decisions in a row: handed back to the SMC, tried again once a minute\n";
        err += "smc-fand: fan 0: " + c.held + " again: taken up from the SMC\n";
        EXPECT_EQ(daemonLines(ran.err), err);
        EXPECT_EQ(ran.out, speedLine(c.device) + speedLine(c.device));
        EXPECT_EQ(takenUpAt, c.dropped ? 11 : 9);
        ASSERT_GE(ran.after.size(), 9u);
        const FanStatus &handedBack = ran.after[5].fans.at(0);
        EXPECT_EQ(handedBack.state, FanStatus::State::handedBack);
        EXPECT_EQ(handedBack.why, "control lost");
        EXPECT_EQ(handedBack.losses, 5);
        EXPECT_FALSE(handedBack.heldRpm);
        EXPECT_EQ(handedBack.verified, 5.0);  // each loss was written again and read back at once
        for (size_t d = 5; d + 1 < static_cast<size_t>(takenUpAt); ++d)
            EXPECT_EQ(ran.after[d].fans.at(0).state, FanStatus::State::handedBack) << d + 1;
        for (const auto &after : keys)
            for (size_t i = 0; i < c.givenBack.size(); ++i)
                EXPECT_EQ(after[i], c.givenBack[i].second) << c.givenBack[i].first;
        if (takenUpAt > 0 && static_cast<size_t>(takenUpAt) <= ran.after.size()) {
            const FanStatus &takenUp = ran.after[static_cast<size_t>(takenUpAt - 1)].fans.at(0);
            EXPECT_EQ(takenUp.losses, 5);
            EXPECT_EQ(takenUp.verified, static_cast<double>(takenUpAt));
            EXPECT_TRUE(takenUp.why.empty());
        }
    }
}

// A sleep with the SMC having forgotten the fan: the next decision writes
// every fan again before it reads back, so there is no loss, and the write
// is verified. Without a sleep, a decision that wants the same speed writes
// nothing and reads back.
TEST_F(ReadBack, AfterASleepEveryFanIsWrittenAgainAndVerified) {
    const struct {
        Device device;
        Method method;
        const char *key, *forgotten, *held;
    } cases[] = {
        {kEmulatedLaptop, Method::minimum, "F0Mn", "21c0", "40f8"},
        {kEmulatedT2, Method::target, "F0Md", "00", "01"},
        {kMainlineLaptop, Method::target, "FS! ", "0000", "0001"},
        {kT2Laptop, Method::minimum, "F0Mn", "0080e544", "00e06845"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(where(c.device, c.method) + ", " + c.key);
        SERVE_OR_RETURN(c.device);
        asleep_ = 0;
        const char *speedKey = c.method == Method::minimum ? "F0Mn" : "F0Tg";
        size_t writes[3] = {}, reads[2] = {};
        std::string held;
        Ran ran = run(c.method, [&](long decision, const DaemonStatus &) {
            if (decision <= 3) writes[decision - 1] = callsOf(getpid(), "6", speedKey);
            if (decision <= 2) reads[decision - 1] = callsOf(getpid(), "5", speedKey);
            if (decision == 2) {
                asleep_ += 100;
                writeHex(c.key, c.forgotten);
                writes[1] = callsOf(getpid(), "6", speedKey);
            }
            if (decision == 3) held = hex(c.key);
            return decision < 3;
        });
        EXPECT_EQ(ran.status, 0);
        EXPECT_EQ(daemonLines(ran.err), "smc-fand: the machine slept: every fan is written again\n");
        EXPECT_EQ(ran.out, speedLine(c.device) + speedLine(c.device));
        EXPECT_EQ(held, c.held);
        EXPECT_EQ(writes[0], writes[1] - (std::string(c.key) == speedKey ? 1 : 0)) << "decision 2 wrote";
        EXPECT_GT(reads[1], reads[0]) << "decision 2 did not read back";
        EXPECT_GT(writes[2], writes[1]) << "not written again after the sleep";
        ASSERT_EQ(ran.after.size(), 3u);
        EXPECT_EQ(ran.after[2].fans.at(0).losses, 0);
        EXPECT_EQ(ran.after[2].fans.at(0).verified, 3.0);
        EXPECT_EQ(ran.after[2].lastVerifiedDecision, 3.0);
    }
}

// A read-back whose read fails is no loss and no verification: said once
// for the run of failures, and once more when it reads again. (The emulator
// alone fails one key's reads.)
TEST_F(ReadBack, AReadBackThatFailsIsSaidOnceAndNeitherLostNorVerified) {
    const char *fault = "fail read F0Mn e00002ca\n";
    SERVE_OR_RETURN(kEmulatedLaptop);
    Ran ran = run(Method::minimum, [&](long decision, const DaemonStatus &) {
        if (decision == 1) appendToProfile(fault);
        if (decision == 3) {
            std::string text = profileText();
            text.erase(text.find(fault), std::strlen(fault));
            orvex::test::writeFile(profile_, text);
        }
        return decision < 4;
    });
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(daemonLines(ran.err),
              "smc-fand: fan 0: reading F0Mn failed: e00002ca\nsmc-fand: fan 0: read back again\n");
    ASSERT_EQ(ran.after.size(), 4u);
    const double verified[] = {1, 1, 1, 4};
    for (size_t d = 0; d < 4; ++d) {
        EXPECT_EQ(ran.after[d].fans.at(0).losses, 0) << d + 1;
        EXPECT_EQ(ran.after[d].fans.at(0).state, FanStatus::State::held) << d + 1;
        EXPECT_EQ(ran.after[d].fans.at(0).verified, verified[d]) << d + 1;
        EXPECT_EQ(ran.after[d].lastVerifiedDecision, verified[d]) << d + 1;
    }
}
