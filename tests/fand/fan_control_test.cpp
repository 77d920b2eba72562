// One fan's decisions over a run of readings: which reading drives it, the
// 50 rpm rule, the rise and fall rates, bad readings, handing back and
// taking up again; and the sleep test on the two clocks.
#include "fan_control.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sleep_detector.h"

using namespace orvex::fand;

namespace {

// Curve 50..80 °C over 2000..5000 rpm: 100 rpm per degree; no rate limit
// unless given (rpm per second; decisions every 2 s).
FanPlan plan(double hysteresis = 0, double riseRate = 0, double fallRate = 0) {
    FanPlan fan;
    fan.sensors = {"TC0P", "TC0D"};
    fan.curve = {{50, 0}, {80, 100}};
    fan.hysteresis = hysteresis;
    fan.riseRate = riseRate;
    fan.fallRate = fallRate;
    return fan;
}

constexpr double kInterval = 2;

std::optional<double> failed() { return std::nullopt; }

// What one decision did, as text: "-" (nothing), "set RPM KEY", "hand back".
std::string step(FanControl &control, std::optional<double> first, std::optional<double> second) {
    Decision d = control.decide({{"TC0P", first}, {"TC0D", second}});
    switch (d.kind) {
    case Decision::Kind::keep: return "-";
    case Decision::Kind::handBack: return "hand back";
    case Decision::Kind::set:
        control.wrote(d.rpm);
        return "set " + std::to_string(d.rpm) + " " + d.key + (d.takenUp ? " taken up" : "");
    }
    return "?";
}

struct Step {
    std::optional<double> first, second;
    std::string expected;
};

void run(FanControl &control, const std::vector<Step> &steps) {
    int n = 0;
    for (const Step &s : steps) EXPECT_EQ(step(control, s.first, s.second), s.expected) << "step " << ++n;
}

}  // namespace

TEST(FanControl, TheHottestUsableReadingDrivesAndSmallChangesWait) {
    FanControl control(plan(), 2000, 5000, kInterval);
    run(control, {
                     {60, 55, "set 3000 TC0P"},    // the first decision always writes
                     {60.4, 55, "-"},              // 40 rpm: not written
                     {60.5, 55, "set 3050 TC0P"},  // 50 rpm: written
                     {60, 62, "set 3200 TC0D"},    // the other sensor is hotter
                     {62.4, 40, "-"},              // 3240: 40 rpm from the last written
                     {20, 20, "set 2000 TC0P"},    // below the curve: the minimum
                     {95, 20, "set 5000 TC0P"},    // above it: the maximum
                 });
}

TEST(FanControl, FaultyReadingsAreLeftOut) {
    FanControl control(plan(), 2000, 5000, kInterval);
    run(control, {
                     {60, 55, "set 3000 TC0P"},
                     {-127, 55, "set 2500 TC0D"},      // -127: a sensor that is not there
                     {0, 56, "set 2600 TC0D"},         // 0 °C is no reading
                     {130, 57, "set 2700 TC0D"},       // nor is 130 °C
                     {failed(), 58, "set 2800 TC0D"},  // a failed read
                     {129.9, 58, "set 5000 TC0P"},     // just below 130: usable
                     {0.1, failed(), "set 2000 TC0P"},
                 });
}

TEST(FanControl, HandedBackAfterThreeDecisionsWithoutAReadingThenTakenUpAgain) {
    FanControl control(plan(), 2000, 5000, kInterval);
    run(control, {
                     {60, 55, "set 3000 TC0P"},
                     {failed(), 0, "-"},  // one and two without a reading: speed kept
                     {-127, 130, "-"},
                     {failed(), failed(), "hand back"},  // the third
                     {failed(), failed(), "-"},          // handed back once only
                     {0, 0, "-"},
                     {60, failed(), "set 3000 TC0P taken up"},  // written again, even unchanged
                     {failed(), failed(), "-"},                 // the count starts afresh
                     {failed(), failed(), "-"},
                     {60.2, failed(), "-"},
                     {failed(), failed(), "-"},
                     {failed(), failed(), "-"},
                     {failed(), failed(), "hand back"},
                 });
    EXPECT_TRUE(control.handedBack());
}

TEST(FanControl, HysteresisHoldsTheSpeedWhileTheTemperatureFalls) {
    FanControl control(plan(3), 2000, 5000, kInterval);
    run(control, {
                     {70, 0, "set 4000 TC0P"},
                     {68, 0, "-"},  // within 3 degrees: held at 70
                     {67, 0, "-"},
                     {65, 0, "set 3800 TC0P"},  // read at 68
                     {66, 0, "-"},              // rising within the band: held
                     {72, 0, "set 4200 TC0P"},
                 });
}

TEST(FanControl, TheRatesBoundEachDecisionsStepTowardTheCurve) {
    const struct {
        const char *what;
        double rise, fall, interval;
        std::vector<Step> steps;
    } cases[] = {
        {"90 rpm/s up and down: 180 rpm a decision, the rest on later ones",
         90,
         90,
         2,
         {{60, 0, "set 3000 TC0P"},  // the first decision writes the curve's speed at once
          {79, 0, "set 3180 TC0P"},
          {79, 0, "set 3360 TC0P"},
          {65, 0, "set 3500 TC0P"},  // within a step of the curve's: reached
          {50, 0, "set 3320 TC0P"},
          {50, 0, "set 3140 TC0P"},
          {53, 0, "set 2960 TC0P"},
          {58, 0, "set 2800 TC0P"}}},
        {"rising at once, falling slowly",
         0,
         25,
         2,
         {{50, 0, "set 2000 TC0P"}, {80, 0, "set 5000 TC0P"}, {50, 0, "set 4950 TC0P"}, {50, 0, "set 4900 TC0P"}}},
        {"a step below the least change is taken as 50 rpm",
         10,
         10,
         0.5,
         {{60, 0, "set 3000 TC0P"}, {70, 0, "set 3050 TC0P"}, {70, 0, "set 3100 TC0P"}, {60, 0, "set 3050 TC0P"}}},
        {"the rate at a longer interval",
         90,
         90,
         10,
         {{50, 0, "set 2000 TC0P"}, {79, 0, "set 2900 TC0P"}, {79, 0, "set 3800 TC0P"}, {75, 0, "set 4500 TC0P"}}},
        {"the curve's top, the maximum, at once; down from it at the rate",
         90,
         90,
         2,
         {{50, 0, "set 2000 TC0P"},
          {79, 0, "set 2180 TC0P"},
          {80, 0, "set 5000 TC0P"},
          {95, 0, "-"},
          {79, 0, "set 4900 TC0P"},
          {60, 0, "set 4720 TC0P"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FanControl control(plan(0, c.rise, c.fall), 2000, 5000, c.interval);
        run(control, c.steps);
    }
}

TEST(FanControl, AfterForgettingOrAHandBackTheCurvesSpeedIsWrittenAtOnce) {
    FanControl control(plan(0, 90, 90), 2000, 5000, kInterval);
    run(control, {{50, 0, "set 2000 TC0P"}, {79, 0, "set 2180 TC0P"}});
    control.forget();  // a sleep or a failed write: what the SMC holds is unknown
    run(control, {{79, 0, "set 4900 TC0P"}, {50, 0, "set 4720 TC0P"}});
    run(control, {{failed(), failed(), "-"}, {failed(), failed(), "-"}, {failed(), failed(), "hand back"}});
    run(control, {{50, 0, "set 2000 TC0P taken up"}});
}

TEST(FanControl, AReloadTakesUpTheNewRatesAndInterval) {
    FanControl control(plan(0, 90, 90), 2000, 5000, kInterval);
    run(control, {{50, 0, "set 2000 TC0P"}, {79, 0, "set 2180 TC0P"}});
    control.follow(plan(0, 200, 90), 1);
    run(control, {{79, 0, "set 2380 TC0P"}});
    control.follow(plan(0, 0, 90), 1);
    run(control, {{79, 0, "set 4900 TC0P"}});
}

TEST(FanControl, ForgettingWritesAgainOnTheNextDecision) {
    FanControl control(plan(), 2000, 5000, kInterval);
    run(control, {{60, 55, "set 3000 TC0P"}, {60, 55, "-"}});
    control.forget();
    run(control, {{60, 55, "set 3000 TC0P"}, {60, 55, "-"}});
}

TEST(SleepDetector, TheBootClockRunningAheadByMoreThanTwoIntervalsIsASleep) {
    const ClockReading before{1000, 900};
    const struct {
        ClockReading after;
        double interval;
        bool slept;
    } cases[] = {
        {{1002, 902}, 2, false},                             // awake: both clocks moved alike
        {{1006, 902}, 2, false},                             // 4 s apart is two intervals, not more
        {{1006.1, 902}, 2, true}, {{1100, 901}, 60, false},  // 99 s in 60 s intervals
        {{1200, 901}, 60, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sleptBetween(before, c.after, c.interval), c.slept) << c.after.boottime << " " << c.interval;
    SleepDetector detector;
    EXPECT_FALSE(detector.sleptSinceLast(0.5));  // this test does not sleep the machine
}
