// The moving-average curves against the published example, the ring's
// mean and its pauses, and what the policy writes when.
#include "moving_average.h"

#include <gtest/gtest.h>

#include "recording_smc.h"

using namespace orvex::fanquality;

namespace {

using Writes = std::vector<std::string>;

}  // namespace

TEST(AverageCurveSpeed, ThePublishedExampleAndTheEnds) {
    const struct {
        int average;
        int linear, cubic, logarithmic;
    } rows[] = {
        {60, 2781, 1895, 3866}, {70, 4671, 3430, 5253},  // the example: a 1836..5616 rpm fan
        {55, 1836, 1836, 1836}, {40, 1836, 1836, 1836},  // L and below: the minimum
        {75, 5616, 5616, 5616}, {99, 5616, 5616, 5616},  // H and above: the maximum
        {56, 2025, 1836, 1836},                          // log_20(1) = 0
    };
    for (const auto &row : rows) {
        EXPECT_EQ(averageCurveSpeed(AverageCurve::linear, row.average, 1836, 5616), row.linear) << row.average;
        EXPECT_EQ(averageCurveSpeed(AverageCurve::cubic, row.average, 1836, 5616), row.cubic) << row.average;
        EXPECT_EQ(averageCurveSpeed(AverageCurve::logarithmic, row.average, 1836, 5616), row.logarithmic)
            << row.average;
    }
}

TEST(SampleRing, FloorMeanOfTheLastFifty) {
    SampleRing ring;
    ring.fill(60);
    for (int i = 0; i < 49; ++i) ring.push(61);
    EXPECT_EQ(ring.mean(), 60);  // 60.98
    ring.push(61);
    EXPECT_EQ(ring.mean(), 61);  // the 60 is pushed out
}

// The ring starts full of the first sample. An unchanged mean puts the
// sample in 9 more times, so a step of 10 °C moves the mean by 2 within two
// samples; without those copies it would not have moved.
TEST(MovingAverage, WritesWhenTheMeanChangesAndPausesAsItDid) {
    RecordingSmc smc({{1836, 5616}, {1700, 5200}}, {{"TC0P", 95}, {"TCXC", 60.7}});
    MovingAverage policy(AverageCurve::linear);
    EXPECT_EQ(policy.name(), "5 s moving average, linear curve, forced");
    policy.start(smc);
    EXPECT_EQ(smc.take(), (Writes{"F0Md=1", "F1Md=1"}));
    EXPECT_EQ(policy.nextPause(), 0);

    const struct {
        double cpu;
        Writes writes;
        double pause;
    } ticks[] = {
        {60.7, {"F0Tg=2781", "F1Tg=2575"}, 0.1},  // the first always writes; whole degrees
        {60, {}, 1.0},                            // mean 60 unchanged: 9 more copies
        {70, {}, 1.0},                            // 60.2: still 60, 9 copies of 70
        {70, {"F0Tg=3159", "F1Tg=2925"}, 0.1},    // 62: written
        {70, {}, 1.0},
    };
    int n = 0;
    for (const auto &tick : ticks) {
        smc.set("TCXC", tick.cpu);
        policy.decide(smc);
        EXPECT_EQ(smc.take(), tick.writes) << "tick " << ++n;
        EXPECT_EQ(policy.nextPause(), tick.pause) << "tick " << n;
    }
    policy.stop(smc);
    EXPECT_EQ(smc.take(), (Writes{"F0Md=0", "F1Md=0"}));
}

TEST(MovingAverage, TheHotterOfCpuAndGpuDrives) {
    RecordingSmc smc({{1836, 5616}}, {{"TC0D", 50}, {"TG0D", 70}});
    MovingAverage policy(AverageCurve::cubic);
    policy.start(smc);
    policy.decide(smc);
    EXPECT_EQ(smc.take(), (Writes{"F0Md=1", "F0Tg=3430"}));
}
