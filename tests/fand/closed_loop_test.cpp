// The daemon on an emulated SMC while the test moves temperatures: the
// minimums (or targets) it writes against the curve and the fan's bounds,
// the 50 rpm rule, hysteresis, bad readings, handing back and taking up
// again, and everything given back on SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <optional>

#include "fand_fixture.h"
#include "requirements.h"

using namespace orvex::fand::test;

namespace {

// The bound within which the daemon must have given the fans back and
// ended after SIGTERM (it has 2 s; the margin is for loaded machines).
constexpr auto kStopBound = std::chrono::seconds(5);

class ClosedLoop : public FandTest {};

}  // namespace

// Fan 0 of the two-fan laptop: Mn0 2160, Mx 6156, so 133.2 rpm per degree
// from 50 to 80 °C, each speed written at once (no rate limit). Fan 1 has no
// table and stays the SMC's.
TEST_F(ClosedLoop, MinimumsFollowTheCurveWithinBoundsInSteps) {
    useShippedProfile("macbookpro-2fan.txt");
    writeConfig(
        "interval = 0.5\n"
        "[[fan]]\n"
        "index = 0\n"
        "sensors = [\"TC0P\", \"TC0D\"]\n"
        "curve = [[50, 0], [80, 100]]\n"
        "hysteresis = 3\n"
        "rise_rate = 0\n"
        "fall_rate = 0\n");
    setCelsius("TC0P", 40);
    setCelsius("TC0D", 38);
    auto fand = start({"--verbose"});
    const pid_t pid = fand->pid();
    auto minimumIs = [&](int want) { return eventually([&] { return rpm("F0Mn") == want; }); };

    ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
    EXPECT_NE(orvex::test::readFile(state_).find("fan 0 minimum F0Mn \"fpe2\" 21c0 forced-by shared-bits"),
              std::string::npos);

    setCelsius("TC0P", 65);  // half way: 2160 + 1998
    EXPECT_TRUE(minimumIs(4158)) << fand->err();

    // A later decision's read is traced after the write that set 4158.
    waitForDecisions(pid, "TC0P", 1);
    const size_t writes = callsOf(pid, "6", "F0Mn");
    setCelsius("TC0P", 65.25);  // 4191: 33 rpm more, not written
    waitForDecisions(pid, "TC0P");
    EXPECT_EQ(callsOf(pid, "6", "F0Mn"), writes);
    EXPECT_EQ(rpm("F0Mn"), 4158);

    setCelsius("TC0D", 70);  // the hotter one drives
    EXPECT_TRUE(minimumIs(4824));
    setCelsius("TC0P", 60);  // TC0D still 70: nothing changes
    setCelsius("TC0D", 60);  // falling by 10: held 3 degrees above, at 63
    EXPECT_TRUE(minimumIs(3892));

    setCelsius("TC0P", 100);  // above the curve: the fan's maximum
    EXPECT_TRUE(minimumIs(6156));
    setCelsius("TC0D", 20);
    setCelsius("TC0P", 20);  // below it: Mn0
    EXPECT_TRUE(minimumIs(2160));
    ASSERT_TRUE(fand->waitForLines(6));

    fand->signal(SIGTERM);
    EXPECT_EQ(fand->wait(kStopBound), 0) << fand->err();
    EXPECT_EQ(fand->out(),
              "fan 0: 2160 rpm (TC0P 40.0 °C)\n"
              "fan 0: 4158 rpm (TC0P 65.0 °C)\n"
              "fan 0: 4824 rpm (TC0D 70.0 °C)\n"
              "fan 0: 3892 rpm (TC0P 60.0 °C)\n"
              "fan 0: 6156 rpm (TC0P 100.0 °C)\n"
              "fan 0: 2160 rpm (TC0P 20.0 °C)\n");
    EXPECT_EQ(fand->err(), "");
    EXPECT_EQ(hex("F0Mn"), "21c0");
    EXPECT_FALSE(std::filesystem::exists(state_));
    // Never touched: the other fan, the manual bits, the targets.
    for (const char *key : {"F1Mn", "FS! ", "F0Tg", "F1Tg"}) EXPECT_EQ(callsOf(pid, "6", key), 0u) << key;
    EXPECT_EQ(hex("F1Mn"), "1f40");
}

// The rates as the daemon applies them: 1000 rpm/s up and 500 down at 0.5 s,
// so 500 and 250 rpm a decision, from the curve's speed at the start; the
// curve's top, the maximum, at once.
TEST_F(ClosedLoop, TheRatesLetTheMinimumMoveOneStepADecision) {
    useShippedProfile("macbookpro-2fan.txt");
    writeConfig(
        "interval = 0.5\n"
        "[[fan]]\n"
        "index = 0\n"
        "sensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n"
        "hysteresis = 0\n"
        "rise_rate = 1000\n"
        "fall_rate = 500\n");
    setCelsius("TC0P", 40);
    auto fand = start({"--verbose"});
    auto minimumIs = [&](int want) { return eventually([&] { return rpm("F0Mn") == want; }); };
    ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
    setCelsius("TC0P", 79);  // 6023, in 500 rpm steps
    EXPECT_TRUE(minimumIs(6023)) << fand->err();
    setCelsius("TC0P", 72);  // 5090, 933 below: in 250 rpm steps
    EXPECT_TRUE(minimumIs(5090)) << fand->err();
    setCelsius("TC0P", 80);  // the maximum, 6156: at once
    EXPECT_TRUE(minimumIs(6156)) << fand->err();
    ASSERT_TRUE(fand->waitForLines(14)) << fand->out();

    fand->signal(SIGTERM);
    EXPECT_EQ(fand->wait(kStopBound), 0) << fand->err();
    EXPECT_EQ(fand->out(),
              "fan 0: 2160 rpm (TC0P 40.0 °C)\n"
              "fan 0: 2660 rpm (TC0P 79.0 °C)\n"
              "fan 0: 3160 rpm (TC0P 79.0 °C)\n"
              "fan 0: 3660 rpm (TC0P 79.0 °C)\n"
              "fan 0: 4160 rpm (TC0P 79.0 °C)\n"
              "fan 0: 4660 rpm (TC0P 79.0 °C)\n"
              "fan 0: 5160 rpm (TC0P 79.0 °C)\n"
              "fan 0: 5660 rpm (TC0P 79.0 °C)\n"
              "fan 0: 6023 rpm (TC0P 79.0 °C)\n"
              "fan 0: 5773 rpm (TC0P 72.0 °C)\n"
              "fan 0: 5523 rpm (TC0P 72.0 °C)\n"
              "fan 0: 5273 rpm (TC0P 72.0 °C)\n"
              "fan 0: 5090 rpm (TC0P 72.0 °C)\n"
              "fan 0: 6156 rpm (TC0P 80.0 °C)\n");
    EXPECT_EQ(fand->err(), "");
    EXPECT_EQ(hex("F0Mn"), "21c0");  // given back
}

// Method minimum on the two-fan laptop, in automatic mode at start: a fan
// another program (or a resume) leaves forced, where its raised minimum does
// nothing, is put in automatic again at the next decision, its bit alone,
// and said so; given back as found at start (its record has no mode).
TEST_F(ClosedLoop, AFanLeftForcedIsPutInAutomaticForItsMinimumToCount) {
    useShippedProfile("macbookpro-2fan.txt");
    writeConfig(
        "interval = 0.5\n"
        "[[fan]]\n"
        "index = 0\n"
        "sensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n"
        "[[fan]]\n"
        "index = 1\n"
        "sensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n");
    setCelsius("TC0P", 65);
    auto fand = start({"--verbose"});
    ASSERT_TRUE(fand->waitForLines(2)) << fand->err();
    const std::string state = orvex::test::readFile(state_);
    EXPECT_NE(state.find("fan 0 minimum F0Mn \"fpe2\" 21c0 forced-by shared-bits\n"), std::string::npos) << state;
    EXPECT_EQ(fand->err(), "");

    writeHex("FS! ", "0003");  // both forced, as a resume may leave them
    EXPECT_TRUE(eventually([&] { return hex("FS! ") == "0000"; })) << fand->err();
    ASSERT_TRUE(fand->waitForErrorLines(2));
    EXPECT_EQ(fand->err(),
              "smc-fand: fan 0: found in forced mode, where its minimum does nothing: put in automatic mode\n"
              "smc-fand: fan 1: found in forced mode, where its minimum does nothing: put in automatic mode\n");
    writeHex("FS! ", "0002");  // fan 1 alone
    EXPECT_TRUE(eventually([&] { return hex("FS! ") == "0000"; })) << fand->err();
    ASSERT_TRUE(fand->waitForErrorLines(3));
    waitForDecisions(fand->pid(), "TC0P");  // said once, not again while it stays so

    fand->signal(SIGTERM);
    EXPECT_EQ(fand->wait(kStopBound), 0) << fand->err();
    EXPECT_EQ(fand->err(),
              "smc-fand: fan 0: found in forced mode, where its minimum does nothing: put in automatic mode\n"
              "smc-fand: fan 1: found in forced mode, where its minimum does nothing: put in automatic mode\n"
              "smc-fand: fan 1: found in forced mode, where its minimum does nothing: put in automatic mode\n");
    EXPECT_EQ(hex("FS! "), "0000");
    EXPECT_EQ(hex("F0Mn"), "21c0");
    EXPECT_EQ(hex("F1Mn"), "1f40");
    EXPECT_FALSE(std::filesystem::exists(state_));
}

// TC0P's bytes say 90 °C but every read of it fails; TG0D reads -127 (no
// sensor), so TC0D drives, until it too reads 0 °C and the fan is handed back.
TEST_F(ClosedLoop, BadReadingsAreLeftOutAndAFanWithoutAnyIsHandedBackThenTakenUp) {
    useShippedProfile("macbookpro-2fan.txt", "fail read TC0P e00002ca\n");
    writeConfig(
        "interval = 0.5\n"
        "[[fan]]\n"
        "index = 0\n"
        "sensors = [\"TC0P\", \"TC0D\", \"TG0D\"]\ncurve = [[50, 0], [80, 100]]\n"
        "hysteresis = 0\n");
    setCelsius("TC0D", 60);
    setCelsius("TG0D", -127);
    auto fand = start({"--verbose"});
    const pid_t pid = fand->pid();
    auto minimumIs = [&](int want) { return eventually([&] { return rpm("F0Mn") == want; }); };

    EXPECT_TRUE(minimumIs(3492)) << fand->err();  // 60 °C
    setCelsius("TC0D", 0);
    ASSERT_TRUE(fand->waitForErrorLines(1));
    EXPECT_EQ(fand->err(),
              "smc-fand: fan 0: no usable reading from TC0P, TC0D, TG0D for 3 decisions: handed back to the SMC\n");
    EXPECT_EQ(hex("F0Mn"), "21c0");  // Mn0 again

    setCelsius("TG0D", 130);  // no reading either
    waitForDecisions(pid, "TG0D");
    EXPECT_EQ(hex("F0Mn"), "21c0");
    setCelsius("TC0D", 55);
    EXPECT_TRUE(minimumIs(2826));
    ASSERT_TRUE(fand->waitForLines(2));
    EXPECT_EQ(fand->out(), "fan 0: 3492 rpm (TC0D 60.0 °C)\nfan 0: 2826 rpm (TC0D 55.0 °C)\n");

    fand->signal(SIGTERM);
    EXPECT_EQ(fand->wait(kStopBound), 0) << fand->err();
    EXPECT_EQ(hex("F0Mn"), "21c0");
    EXPECT_FALSE(std::filesystem::exists(state_));
}

// Each method on each machine kind: what is written while it runs, what is
// left alone, and what SIGTERM gives back: the minimum, and for method
// target each fan's target and mode as they were (the T2 laptop's fan 1 is
// forced before the daemon starts, and stays so after). TC0P at 65 °C is
// half way along the curve from 50 to 80 °C.
TEST_F(ClosedLoop, EachMethodWritesInTheKeysOwnFormAndGivesBack) {
    const std::string fan0 = "[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n";
    const struct {
        const char *profile, *method;
        std::string fans;
        std::vector<std::pair<const char *, std::string>> running, after;
    } cases[] = {
        {"macbookpro-2fan.txt",
         "target",
         fan0,
         {{"FS! ", "0001"}, {"F0Tg", "40f8"}, {"F0Mn", "21c0"}},  // 4158 rpm, fan 0's bit
         {{"FS! ", "0000"}, {"F0Tg", "21c0"}, {"F0Mn", "21c0"}}},
        {"macbookpro-t2.txt",
         "target",
         fan0 + "[[fan]]\nindex = 1\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n",
         {{"F0Md", "01"}, {"F0Tg", "00e06845"}, {"F0Mn", "0080e544"}, {"F1Md", "01"}, {"F1Tg", "00a05745"}},  // 3726,
                                                                                                              // 3450
         {{"F0Md", "00"}, {"F0Tg", "00201e45"}, {"F0Mn", "0080e544"}, {"F1Md", "01"}, {"F1Tg", "00001645"}}},
        {"macbookpro-t2.txt",
         "minimum",
         fan0,
         {{"F0Mn", "00e06845"}, {"F0Md", "00"}, {"F0Tg", "00201e45"}},
         {{"F0Mn", "0080e544"}, {"F0Md", "00"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.profile) + ", method " + c.method);
        useShippedProfile(c.profile);
        writeConfig(std::string("interval = 0.5\nmethod = \"") + c.method + "\"\n" + c.fans);
        setCelsius("TC0P", 65);
        auto fand = start({"--verbose"});
        size_t fans = 0;
        for (size_t at = 0; (at = c.fans.find("[[fan]]", at)) != std::string::npos; ++at) ++fans;
        ASSERT_TRUE(fand->waitForLines(fans)) << fand->err();  // one for each fan
        for (const auto &[key, bytes] : c.running) EXPECT_EQ(hex(key), bytes) << key;
        fand->signal(SIGTERM);
        EXPECT_EQ(fand->wait(kStopBound), 0) << fand->err();
        for (const auto &[key, bytes] : c.after) EXPECT_EQ(hex(key), bytes) << key;
        EXPECT_FALSE(std::filesystem::exists(state_));
    }
}

// The program itself, on the emulator and on the driver's fake: a write
// from outside is found at the next decision, said in one line and written
// again at once, though the speed wanted has not moved.
TEST_F(ClosedLoop, AWriteFromOutsideIsSaidAndWrittenAgain) {
    const struct {
        const char *layout, *method, *key, *outside, *held, *line;
    } cases[] = {
        {nullptr, "minimum", "F0Mn", "21c0", "40f8", "fan 0: F0Mn reads 2160, not 4158: written again"},
        {"--layout=mainline", "target", "FS! ", "0000", "0001", "fan 0: \"FS! \" bit 0 reads 0, not 1: written again"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.layout ? c.layout : "the emulator") + ", method " + c.method);
        useShippedProfile("macbookpro-2fan.txt");
        setCelsius("TC0P", 65);
        fake_.reset();
        std::optional<orvex::test::ScopedEnv> device;
        if (c.layout) {
            REQUIRE_OR_SKIP(geteuid() == 0, "writing fan keys through the driver needs root");
            MOUNT_FAKE({c.layout});
            device.emplace("SMC_DEVICE", sysfsDevice());
        }
        writeConfig(std::string("interval = 0.5\nmethod = \"") + c.method +
                    "\"\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n");
        auto fand = start({"--verbose"});
        ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
        writeHex(c.key, c.outside);
        ASSERT_TRUE(fand->waitForErrorLines(1)) << fand->err();
        EXPECT_EQ(fand->err(), std::string("smc-fand: ") + c.line + "\n");
        EXPECT_TRUE(eventually([&] { return hex(c.key) == c.held; })) << hex(c.key);
        fand->signal(SIGTERM);
        EXPECT_EQ(fand->wait(kStopBound), 0) << fand->err();
        EXPECT_EQ(fand->out(), "fan 0: 4158 rpm (TC0P 65.0 °C)\n");
        EXPECT_FALSE(std::filesystem::exists(state_));
    }
}
