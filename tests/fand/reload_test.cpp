// Reloading the configuration on SIGHUP, on the emulator and on the FUSE
// fake of the driver: what a valid file changes (a curve, sensors and
// hysteresis, fans given back or taken up, the method) and what it keeps,
// a refused file leaving the running plan, the --interval override, a dry
// run, and the Mac Pro of 2019's rule on method target at start and on
// reload.
#include <signal.h>

#include <optional>

#include "fand_fixture.h"
#include "text_file.h"

using namespace orvex::fand::test;
using orvex::test::ChildProcess;

namespace {

constexpr auto kStopBound = std::chrono::seconds(5);

// Fan 0 of the two-fan laptop: Mn0 2160 (21c0), Mx 6156 (6030); fan 1: Mn0
// 2000 (1f40), Mx 5700. TC0P is set to 65 °C: fan 0 5098 (4fa8), fan 1 4721
// (49c4) on the default curve (73.5% of the way up), the maximum on kSteep;
// each speed written at once (no rate limit: these tests are of the reload, not the rates).
const std::string kFanZero = "interval = 0.5\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\nrise_rate = 0\nfall_rate = 0\n";
const std::string kFanOne = "[[fan]]\nindex = 1\nsensors = [\"TC0P\"]\nrise_rate = 0\nfall_rate = 0\n";
const std::string kSteep = "curve = [[50, 0], [60, 100]]\n";
const std::string kTarget = "method = \"target\"\n";
const std::string kFanZeroRecord = "fan 0 minimum F0Mn \"fpe2\" 21c0 forced-by shared-bits";

struct Device {
    const char *name;
    bool fake;  // the FUSE fake's mainline layout, else the emulator
};
constexpr Device kDevices[] = {{"emulator", false}, {"FUSE fake", true}};

class Reload : public FandTest {
protected:
    // The shipped laptop at 65 °C, served by `device`; the test fails or
    // skips (see served()) when the fake cannot be mounted.
    void serve(const Device &device, const std::vector<std::string> &fakeOptions = {}) {
        device_.reset();
        useShippedProfile("macbookpro-2fan.txt");
        setCelsius("TC0P", 65);
        if (!device.fake) return;
        fake_.reset();
        MOUNT_FAKE(fakeOptions);
        device_.emplace("SMC_DEVICE", sysfsDevice());
    }
    bool served() const { return !HasFatalFailure() && !IsSkipped(); }

    // Writes `config` (nothing: removes the file), asks `fand` to read it
    // again and returns the `said` lines it says about it.
    std::string reload(ChildProcess &fand, const std::optional<std::string> &config, size_t said = 1) const {
        const std::string before = fand.err();
        const auto lines = static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
        if (config)
            writeConfig(*config);
        else
            std::filesystem::remove(config_);
        fand.signal(SIGHUP);
        EXPECT_TRUE(fand.waitForErrorLines(lines + said)) << fand.err();
        return fand.err().substr(before.size());
    }

    bool holds(const std::vector<std::pair<const char *, std::string>> &keys) const {
        return eventually([&] {
            for (const auto &[key, bytes] : keys)
                if (hex(key) != bytes) return false;
            return true;
        });
    }

    // Stops `fand`: it ends with 0 and every fan has its original again.
    void stopAndExpectOriginals(ChildProcess &fand) const {
        fand.signal(SIGTERM);
        EXPECT_EQ(fand.wait(kStopBound), 0) << fand.err();
        EXPECT_EQ(hex("F0Mn"), "21c0");
        EXPECT_EQ(hex("F1Mn"), "1f40");
        EXPECT_EQ(hex("FS! "), "0000");
        EXPECT_FALSE(std::filesystem::exists(state_));
    }

    std::optional<orvex::test::ScopedEnv> device_;
};

}  // namespace

// What a valid file changes, the decision after the reload showing it: the
// fans kept hold on (nothing written again when their speed stays), those
// given back have their original bytes, those taken up are in the state
// file with theirs, and decisions go on at the running interval.
TEST_F(Reload, AValidFileTakesOverAtTheNextDecision) {
    const struct {
        const char *what;
        std::string before, after;
        std::vector<std::string> args;
        std::string said;  // after "reloaded FILE: controls "
        std::vector<std::pair<const char *, std::string>> held;
        std::vector<std::string> state;  // lines the state file holds, in order
        const char *decidesBy;
        std::string out;
    } cases[] = {
        {"a changed curve",
         kFanZero,
         kFanZero + kSteep,
         {},
         "fan 0 (method minimum)",
         {{"F0Mn", "6030"}},
         {kFanZeroRecord},
         "TC0P",
         "fan 0: 5098 rpm (TC0P 65.0 °C)\nfan 0: 6156 rpm (TC0P 65.0 °C)\n"},
        {"other sensors and hysteresis",
         kFanZero,
         "interval = 0.5\n[[fan]]\nindex = 0\nsensors = [\"TC0D\"]\ncurve = [[40, 0], [80, 100]]\nhysteresis = 0\n"
         "rise_rate = 0\nfall_rate = 0\n",
         {},
         "fan 0 (method minimum)",
         {{"F0Mn", "3738"}},
         {kFanZeroRecord},
         "TC0D",
         "fan 0: 5098 rpm (TC0P 65.0 °C)\nfan 0: 3534 rpm (TC0D 53.8 °C)\n"},
        {"a fan removed",
         kFanZero + kFanOne,
         kFanZero,
         {},
         "fan 0 (method minimum); gave back fan 1",
         {{"F0Mn", "4fa8"}, {"F1Mn", "1f40"}},
         {kFanZeroRecord},
         "TC0P",
         "fan 0: 5098 rpm (TC0P 65.0 °C)\nfan 1: 4721 rpm (TC0P 65.0 °C)\n"},
        {"a fan added",
         kFanZero,
         kFanZero + kFanOne,
         {},
         "fans 0, 1 (method minimum); took up fan 1",
         {{"F0Mn", "4fa8"}, {"F1Mn", "49c4"}},
         {kFanZeroRecord, "fan 1 minimum F1Mn \"fpe2\" 1f40 forced-by shared-bits"},
         "TC0P",
         "fan 0: 5098 rpm (TC0P 65.0 °C)\nfan 1: 4721 rpm (TC0P 65.0 °C)\n"},
        {"another method",
         kFanZero,
         kTarget + kFanZero,
         {},
         "fan 0 (method target); gave back fan 0; took up fan 0",
         {{"F0Mn", "21c0"}, {"FS! ", "0001"}, {"F0Tg", "4fa8"}},
         {"fan 0 target F0Mn \"fpe2\" 21c0 forced-by shared-bits target F0Tg \"fpe2\" 21c0 mode \"FS! \" \"ui16\" "
          "0000"},
         "TC0P",
         "fan 0: 5098 rpm (TC0P 65.0 °C)\nfan 0: 5098 rpm (TC0P 65.0 °C)\n"},
        // The file's 60 s would leave the decisions below undone within their bound.
        {"the command line's interval",
         kFanZero,
         "interval = 60\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\nrise_rate = 0\n" + kSteep,
         {"--interval", "0.5"},
         "fan 0 (method minimum)",
         {{"F0Mn", "6030"}},
         {kFanZeroRecord},
         "TC0P",
         "fan 0: 5098 rpm (TC0P 65.0 °C)\nfan 0: 6156 rpm (TC0P 65.0 °C)\n"},
    };
    for (const Device &device : kDevices)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(device.name) + ": " + c.what);
            serve(device);
            if (!served()) return;
            writeConfig(c.before);
            std::vector<std::string> args = c.args;
            args.push_back("--verbose");  // a line for every speed written
            auto fand = start(args);
            const size_t fans = c.before.find("index = 1") == std::string::npos ? 1 : 2;
            ASSERT_TRUE(fand->waitForLines(fans)) << fand->err();
            EXPECT_EQ(reload(*fand, c.after), "smc-fand: reloaded " + config_.string() + ": controls " + c.said + "\n");
            EXPECT_TRUE(holds(c.held)) << fand->err();
            std::string lines =
                "# smc-fand: the fans as they were before it set them; smc-fand --restore gives them back\n";
            for (const std::string &line : c.state) lines += line + "\n";
            EXPECT_EQ(orvex::test::readFile(state_), lines);
            waitForDecisions(fand->pid(), c.decidesBy);
            EXPECT_TRUE(holds(c.held));
            stopAndExpectOriginals(*fand);
            EXPECT_EQ(fand->out(), c.out);
        }
}

// A file refused as it would be at start (or not there) is named in one
// line; the running plan stays (fan 0 held at 5098 though each file would
// raise it), the daemon decides on, and a valid file later takes over.
TEST_F(Reload, ARefusedFileLeavesTheRunningPlan) {
    const std::string path = config_.string();
    const struct {
        const char *what;
        std::optional<std::string> config;
        std::string line;
    } cases[] = {
        {"a curve that falls", kFanZero + "curve = [[60, 0], [50, 100]]\n",
         path + ":7: fan.curve: wants points rising in temperature"},
        {"no TOML", "interval = \n",
         path + ":1: not TOML: Error while parsing key-value pair: expected value, saw '\\n'"},
        {"a fan the SMC lacks", kFanZero + kSteep + "[[fan]]\nindex = 5\nsensors = [\"TC0P\"]\n",
         path + ":8: fan.index: the SMC has no fan 5 (no F5Mn and F5Mx)"},
        {"target for two fans on a Mac Pro", kTarget + kFanZero + kSteep + kFanOne,
         path + ":1: method: a Mac Pro of 2019 (MacPro7,1) brakes its GPU's power when two or more fans are in manual "
                "mode: method \"target\" may control 1 fan here, not 2; method \"minimum\" controls them all"},
        {"no file", std::nullopt, path + ": cannot be read: No such file or directory"},
    };
    const std::filesystem::path product = dir_ / "product_name";
    orvex::test::writeFile(product, "MacPro7,1\n");
    orvex::test::ScopedEnv productFile("SMC_FAND_PRODUCT_FILE", product.string());
    for (const Device &device : kDevices)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(device.name) + ": " + c.what);
            serve(device);
            if (!served()) return;
            writeConfig(kFanZero);
            auto fand = start({"--verbose"});
            ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
            const std::string state = orvex::test::readFile(state_);
            EXPECT_EQ(reload(*fand, c.config),
                      "smc-fand: " + c.line + "; not reloaded: the running configuration stays\n");
            waitForDecisions(fand->pid(), "TC0P");
            EXPECT_EQ(hex("F0Mn"), "4fa8");
            EXPECT_EQ(hex("F1Mn"), "1f40");
            EXPECT_EQ(orvex::test::readFile(state_), state);
            EXPECT_EQ(reload(*fand, kFanZero + kSteep),
                      "smc-fand: reloaded " + path + ": controls fan 0 (method minimum)\n");
            EXPECT_TRUE(holds({{"F0Mn", "6030"}}));
            stopAndExpectOriginals(*fand);
            EXPECT_EQ(fand->out(), "fan 0: 5098 rpm (TC0P 65.0 °C)\nfan 0: 6156 rpm (TC0P 65.0 °C)\n");
        }
}

// A fan taken up by a reload is in the state file, with its original,
// while its first write is still on its way: the fake holds the write of
// fan2_min (F1Mn) for 1.5 s before it lands.
TEST_F(Reload, ANewFanIsRecordedBeforeItsFirstWriteLands) {
    REQUIRE_OR_SKIP(geteuid() == 0, "writing fan keys through the driver needs root");
    serve({"FUSE fake", true}, {"--stall-write=fan2_min:1500"});
    if (!served()) return;
    writeConfig(kFanZero);
    auto fand = start({"--verbose"});
    ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
    EXPECT_EQ(orvex::test::readFile(state_).find("fan 1"), std::string::npos);
    reload(*fand, kFanZero + kFanOne);
    ASSERT_TRUE(eventually([&] { return fake_->ops()["write fan2_min"] > 0; })) << fand->err();
    const std::string state = orvex::test::readFile(state_);
    EXPECT_EQ(hex("F1Mn"), "1f40");  // read after the state file: the write has not landed yet
    EXPECT_NE(state.find("fan 1 minimum F1Mn \"fpe2\" 1f40 forced-by shared-bits"), std::string::npos) << state;
    EXPECT_TRUE(holds({{"F1Mn", "49c4"}}));
    stopAndExpectOriginals(*fand);
}

// A fan a reload cannot give back keeps its record in the state file, is
// not taken up again meanwhile, and is given back at the stop.
TEST_F(Reload, AFanThatCannotBeGivenBackStaysInTheStateFileUntilTheStop) {
    serve(kDevices[0]);
    writeConfig(kFanZero + kFanOne);
    auto fand = start({"--verbose"});
    ASSERT_TRUE(fand->waitForLines(2)) << fand->err();
    const std::string state = orvex::test::readFile(state_);
    const std::string profile = profileText();
    appendToProfile("fail write F1Mn e00002bc\n");
    waitForDecisions(fand->pid(), "TC0P", 1);  // the emulator has seen the fault since
    EXPECT_EQ(reload(*fand, kFanZero, 2),
              "smc-fand: cannot give back fan 1: writing F1Mn failed: e00002bc\n"
              "smc-fand: reloaded " +
                  config_.string() + ": controls fan 0 (method minimum); gave back fan 1\n");
    EXPECT_EQ(orvex::test::readFile(state_), state);
    EXPECT_EQ(reload(*fand, kFanZero + kFanOne),
              "smc-fand: fan 1: its original in " + state_.string() +
                  " was not given back: smc-fand --restore must give it back first; not reloaded: the running "
                  "configuration stays\n");
    orvex::test::writeFile(profile_, profile);  // the fault gone
    waitForDecisions(fand->pid(), "TC0P", 1);
    stopAndExpectOriginals(*fand);
}

// A dry run reloads too, and still writes nothing.
TEST_F(Reload, ADryRunReloadsAndWritesNothing) {
    serve(kDevices[0]);
    writeConfig(kFanZero);
    auto fand = start({"--dry-run", "--verbose"});
    ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
    reload(*fand, kFanZero + kSteep + kFanOne);
    ASSERT_TRUE(fand->waitForLines(3)) << fand->err();
    fand->signal(SIGTERM);
    EXPECT_EQ(fand->wait(kStopBound), 0) << fand->err();
    EXPECT_EQ(fand->out(),
              "fan 0: 5098 rpm (TC0P 65.0 °C)\nfan 0: 6156 rpm (TC0P 65.0 °C)\nfan 1: 4721 rpm (TC0P 65.0 °C)\n");
    EXPECT_EQ(fand->err(), "smc-fand: dry run: nothing is written\nsmc-fand: reloaded " + config_.string() +
                               ": controls fans 0, 1 (method minimum); took up fan 1\n");
    EXPECT_EQ(callsOf(fand->pid(), "6", "F0Mn") + callsOf(fand->pid(), "6", "F1Mn"), 0u);
    EXPECT_EQ(hex("F0Mn"), "21c0");
    EXPECT_FALSE(std::filesystem::exists(state_));
}

// On a Mac Pro of 2019 method target may control one fan: two (named, or
// every fan of the machine) are a configuration error at start, exit 2 and
// nothing written; minimum works, and so does target elsewhere.
TEST_F(Reload, AMacProOf2019TakesMethodTargetForOneFanOnly) {
    const std::string path = config_.string();
    const std::string refusal =
        ": method: a Mac Pro of 2019 (MacPro7,1) brakes its GPU's power when two or more fans are in manual mode: "
        "method \"target\" may control 1 fan here, not 2; method \"minimum\" controls them all\n";
    const struct {
        std::optional<std::string> product;
        std::string config;
        std::string refused;  // empty: it runs
    } cases[] = {
        {"MacPro7,1\n", kTarget + kFanZero + kFanOne, "smc-fand: " + path + ":1" + refusal},
        {"MacPro7,1\n", "interval = 0.5\n" + kTarget + "[every_fan]\n", "smc-fand: " + path + ":2" + refusal},
        {"MacPro7,1\n", kFanZero + kFanOne, ""},
        {"MacPro7,1\n", kTarget + kFanZero, ""},
        {"MacBookPro16,1\n", kTarget + kFanZero + kFanOne, ""},
        {std::nullopt, kTarget + kFanZero + kFanOne, ""},
    };
    const std::filesystem::path product = dir_ / "product_name";
    orvex::test::ScopedEnv productFile("SMC_FAND_PRODUCT_FILE", product.string());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.product.value_or("no product name") + ": " + c.config);
        serve(kDevices[0]);
        std::filesystem::remove(product);
        if (c.product) orvex::test::writeFile(product, *c.product);
        writeConfig(c.config);
        const std::string profile = profileText();
        auto fand = start({"--verbose"});
        if (!c.refused.empty()) {
            EXPECT_EQ(fand->wait(kStopBound), 2);
            EXPECT_EQ(fand->err(), c.refused);
            EXPECT_EQ(fand->out(), "");
            EXPECT_EQ(profileText(), profile);
            EXPECT_FALSE(std::filesystem::exists(state_));
            continue;
        }
        const size_t fans = c.config.find("index = 1") == std::string::npos ? 1 : 2;
        ASSERT_TRUE(fand->waitForLines(fans)) << fand->err();
        EXPECT_EQ(fand->err(), "");
        stopAndExpectOriginals(*fand);
    }
}
