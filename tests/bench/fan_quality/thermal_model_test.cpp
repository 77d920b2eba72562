// The thermal model's physics on short runs, and each machine row's fit to
// the published figures with the SMC alone (bench/fan_quality/README.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "thermal_model.h"

namespace orvex::fanquality {
namespace {

// The tests build a ThermalModel from a machine row, advance it through simulated time in steps of
// kTimeStep, and hold its fan speeds, readings and heat balance against limits from the row itself
// or from a table. Short runs go through step() directly or through run(), which repeats it;
// settle() brings a model near its steady state first where a test needs one. forceAll() takes the
// fans away from the SMC curve, so cooling can be set by hand. machine() turns an unknown id into
// an exception, so a misspelt id ends the test instead of dereferencing null.
const Machine &machine(const char *id) {
    const Machine *m = machineById(id);
    if (m == nullptr) throw std::runtime_error(std::string("no machine ") + id);
    return *m;
}

// Rounds to the nearest whole number of steps, so a quotient that floating point leaves just under
// a whole number does not lose its last step.
void run(ThermalModel &model, const std::vector<double> &power, double seconds) {
    for (long k = 0; k < std::lround(seconds / kTimeStep); ++k) model.step(kTimeStep, power);
}

// Costs two writes per fan, one for the mode and one for the target; the slew test counts on
// exactly that number.
void forceAll(ThermalModel &model, double rpm) {
    for (int f = 0; f < model.fanCount(); ++f) {
        model.writeForced(f, true);
        model.writeTarget(f, rpm);
    }
}

TEST(FanQualityModel, AtSteadyStateHeatOutEqualsPowerIn) {
    for (const Machine &m : machines()) {
        SCOPED_TRACE(m.id);
        ThermalModel model(m, {6, 2});
        const std::vector<double> power = {25, 6};
        // The balance holds only once the temperatures have stopped changing: before that, part of
        // the power is still being stored as heat in the machine.
        model.settle(power, 3600);
        // Throttling cuts the power, so above this limit the 25 or 31 W expected below would no
        // longer be what goes in.
        ASSERT_LT(model.hottestReading(), m.throttle);
        EXPECT_NEAR(model.heatOut(), model.powerIn(), 0.01 * model.powerIn());
        // The list holds one entry for each heat source. A machine with one source takes the 25 W
        // and leaves the second entry out; with two it is 25 + 6 = 31.
        EXPECT_NEAR(model.powerIn(), m.sources.size() == 1 ? 25 : 31, 1e-9);
    }
}

TEST(FanQualityModel, MoreAirFlowNeverRaisesASteadyTemperature) {
    for (const Machine &m : machines()) {
        SCOPED_TRACE(m.id);
        // With the fans stopped a source still conducts (G0 >= 0), and air
        // flow only adds to it.
        for (const HeatSource &s : m.sources) {
            EXPECT_GE(s.idleConductance, 0) << s.name;
            EXPECT_GT(s.flowGain, 0) << s.name;
        }
        // Infinity lets the first share pass without a special case; each later share is compared
        // with the one before it.
        double previous = INFINITY;
        for (double share : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
            ThermalModel model(m, {6, 2});
            // All the fans get a speed taken from fan 0's range: with a range of 2000 to 6000, a
            // share of 0.25 would give 3000. The model is new for each share, so no heat carries
            // over from the slower run.
            forceAll(model, m.fans[0].minimum + share * (m.fans[0].maximum - m.fans[0].minimum));
            model.settle({15, 4}, 3600);
            const double hottest = model.sourceTemperature(0);
            EXPECT_LE(hottest, previous) << "fans at " << share << " of their range";
            previous = hottest;
        }
    }
}

TEST(FanQualityModel, AForcedTargetIsReachedAtTheSlewRate) {
    const Machine &m = machine("macbookpro-t2");
    ThermalModel model(m, {6, 3});
    // The starting speed has to be read before forceAll(), as it is the base of the expected ramp.
    const double from = model.fanActual(0), to = 5000, slew = m.fans[0].slew;
    forceAll(model, to);
    EXPECT_EQ(model.writes(), 2 * model.fanCount());
    // The loop checks whole seconds strictly before this time, so the expected speed stays below
    // the target. If it were 3.5 s, the checks would come at 1, 2 and 3 s, and the extra second
    // after the loop would cover the remaining half.
    const double reach = (to - from) / slew;
    for (double t = 1; t < reach; t += 1) {
        run(model, {6, 3}, 1);
        EXPECT_NEAR(model.fanActual(0), from + slew * t, 1e-6) << "after " << t << " s";
    }
    run(model, {6, 3}, 1);
    // Compared as equal, not near: the ramp must stop on the target without overshooting it.
    EXPECT_DOUBLE_EQ(model.fanActual(0), to);
    // Written back to automatic, it returns to the SMC's own target at idle.
    model.writeForced(0, false);
    run(model, {6, 3}, 30);
    EXPECT_DOUBLE_EQ(model.fanActual(0), m.fans[0].minimum);
}

TEST(FanQualityModel, TheSmcCurveRaisesTheFansOnlyAfterItsDelay) {
    for (const Machine &m : machines()) {
        SCOPED_TRACE(m.id);
        ThermalModel model(m, {6, 2});
        // -1 means not seen yet; the clock starts at 0, so no recorded time can be mistaken for
        // it.
        double above = -1, rising = -1;
        // Stops at the first rise or after 300 s. If the fans do not rise in that time, rising
        // stays -1 and the difference below is negative, which fails the check against the delay.
        for (long k = 0; k < std::lround(300 / kTimeStep) && rising < 0; ++k) {
            model.step(kTimeStep, {45, 5});
            if (above < 0 && model.hottestReading() > m.smc.rampStart) above = model.now();
            if (model.fanActual(0) > m.fans[0].minimum) rising = model.now();
        }
        ASSERT_GE(above, 0);
        EXPECT_GE(rising - above, m.smc.delay);
        // Both moments are seen only at the end of a step, so the rise may show up to two steps
        // after the exact delay.
        EXPECT_LE(rising - above, m.smc.delay + 2 * kTimeStep);
    }
}

TEST(FanQualityModel, AMinimumWrittenHoldsTheFanUpInAutomaticMode) {
    const Machine &m = machine("macmini-2018");
    ThermalModel model(m, {10});
    // The mode is left alone: in automatic mode the written minimum alone has to lift the fan to
    // 3000. The factory minimum still reads 1700 afterwards.
    model.writeMinimum(0, 3000);
    run(model, {10}, 30);
    EXPECT_DOUBLE_EQ(model.fanActual(0), 3000);
    EXPECT_DOUBLE_EQ(model.fanMinimum(0), 3000);
    EXPECT_DOUBLE_EQ(model.fanFactoryMinimum(0), 1700);
}

TEST(FanQualityModel, ThrottlingHoldsTheSourceAt100) {
    const Machine &m = machine("macmini-2018");
    ThermalModel model(m, {10});
    // The lowest fan speed together with 120 W makes sure that cooling cannot keep up and the
    // limit is reached.
    forceAll(model, m.fans[0].minimum);
    double hottest = 0;
    for (long k = 0; k < std::lround(1800 / kTimeStep); ++k) {
        model.step(kTimeStep, {120});
        hottest = std::max(hottest, model.sourceTemperature(0));
    }
    EXPECT_LE(hottest, m.throttle + 0.25);
    EXPECT_NEAR(model.sourceTemperature(0), m.throttle, 0.25);
    // Less than the 120 W asked for shows that the temperature was held by cutting power; the heat
    // balance is then checked against the reduced power.
    EXPECT_LT(model.powerIn(), 120);
    EXPECT_NEAR(model.heatOut(), model.powerIn(), 0.01 * model.powerIn());
}

TEST(FanQualityModel, ReadingsAreQuarterDegreesOfRealKeys) {
    for (const Machine &m : machines()) {
        SCOPED_TRACE(m.id);
        ThermalModel model(m, {7.3, 2.1});
        const std::vector<std::string> keys = model.temperatureKeys();
        for (const char *key : {"TC0P", "TC0D"}) EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end());
        if (m.sources.size() > 1) {
            EXPECT_NE(std::find(keys.begin(), keys.end(), "TG0P"), keys.end());
        }
        for (const std::string &key : keys) {
            const double reading = model.temperature(key);
            // A multiple of a quarter gives a whole number here: 41.25 * 4 = 165 passes, while
            // 41.3 * 4 = 165.2 differs from its floor of 165.
            EXPECT_DOUBLE_EQ(reading * 4, std::floor(reading * 4)) << key;
        }
        // An unknown key reads as NaN, which compares unequal even to itself, so it takes isnan()
        // to test for it.
        EXPECT_TRUE(std::isnan(model.temperature("TZZZ")));
    }
}

// The published figures each row is fitted to, with the SMC alone at 23 °C:
// idle 40-45 °C; the sustained load near 100 °C (the T2 laptop: high 80s
// once the fans are up, after a peak in the 90s); fans rising about a
// minute into the load; the mini's cooler coping for 3-4 minutes; the
// field report's laptop at 91-96 °C and 3,200-3,500 rpm.
struct Fit {
    const char *machine;
    // Watts, one entry for each heat source of the machine.
    std::vector<double> idle, load;
    double steadyLow, steadyHigh;  // hottest reading after 30 minutes of load
    double peakLow, peakHigh;      // the hottest reading on the way
    double fanLow, fanHigh;        // fan 0 after 30 minutes of load
    double soakLow, soakHigh;      // seconds until the hottest reading reaches 99 °C (-1: never)
};

// Equal bounds pin a value: the mini's fan has to end at 4922 rpm. Its soak of 180 to 240 s is the
// 3-4 minutes named above.
const Fit kFits[] = {
    {"macbookpro-2fan", {6, 2}, {45, 5}, 95, 100, 95, 100, 5500, 6156, -1, -1},
    {"macbookpro-t2", {6, 3}, {45, 5}, 86, 90, 90, 95, 4000, 5616, -1, -1},
    {"macmini-2018", {10}, {81}, 99, 100, 99, 100, 4922, 4922, 180, 240},
    {"laptop-8000rpm", {6, 2}, {35, 5}, 91, 96, 91, 96, 3200, 3500, -1, -1},
};

TEST(FanQualityModel, EachMachineRowFitsThePublishedFigures) {
    for (const Fit &fit : kFits) {
        SCOPED_TRACE(fit.machine);
        const Machine &m = machine(fit.machine);
        ThermalModel model(m, fit.idle);
        // Starts the load from a warm idle. The times taken below count from the start of the
        // load, which relies on settle() leaving the clock at 0.
        model.settle(fit.idle, 1800);
        EXPECT_GE(model.hottestReading(), 40);
        EXPECT_LE(model.hottestReading(), 45);
        EXPECT_DOUBLE_EQ(model.fanActual(0), m.fans[0].minimum);
        double peak = 0, rising = -1, soaked = -1;
        for (long k = 0; k < std::lround(1800 / kTimeStep); ++k) {
            model.step(kTimeStep, fit.load);
            peak = std::max(peak, model.hottestReading());
            if (rising < 0 && model.fanActual(0) > m.fans[0].minimum) rising = model.now();
            if (soaked < 0 && model.hottestReading() >= 99) soaked = model.now();
        }
        EXPECT_GE(model.hottestReading(), fit.steadyLow);
        EXPECT_LE(model.hottestReading(), fit.steadyHigh);
        EXPECT_GE(peak, fit.peakLow);
        EXPECT_LE(peak, fit.peakHigh);
        EXPECT_GE(model.fanActual(0), fit.fanLow);
        EXPECT_LE(model.fanActual(0), fit.fanHigh);
        if (m.smc.rampStart < 60) {
            EXPECT_GE(rising, 55);
            EXPECT_LE(rising, 90);
        }
        if (fit.soakLow >= 0) {
            EXPECT_GE(soaked, fit.soakLow);
            EXPECT_LE(soaked, fit.soakHigh);
        }
    }
}

TEST(FanQualityModel, AResumeLeavesTheSmcAsItSaysAndMovesTheClock) {
    const Machine &m = machine("macbookpro-2fan");
    ThermalModel model(m, {6, 2});
    model.writeMinimum(0, 4000);
    // The last argument is the time the clock moves on by, not the time it moves to: 0 + 600 = 600
    // here, and 600 + 1800 = 2400 after the second resume.
    model.resume(0, false, {6, 2}, 600);
    EXPECT_DOUBLE_EQ(model.now(), 600);
    // The 4000 written before the resume is gone; the SMC comes back with the row's own minimum.
    EXPECT_DOUBLE_EQ(model.fanMinimum(0), m.fans[0].minimum);
    EXPECT_DOUBLE_EQ(model.fanActual(0), m.fans[0].minimum);
    model.resume(3600, true, {6.5, 2}, 1800);
    EXPECT_DOUBLE_EQ(model.now(), 2400);
    for (int f = 0; f < model.fanCount(); ++f) EXPECT_DOUBLE_EQ(model.fanActual(f), 3600);
    // The field report's idle at about 40 °C with the fans left high.
    EXPECT_GE(model.hottestReading(), 37);
    EXPECT_LE(model.hottestReading(), 41);
}

}  // namespace
}  // namespace orvex::fanquality
