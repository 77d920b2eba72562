// The stepped quadratic curves against the published worked example, and
// the policy's ticks: which reading drives it, the direction rules, its
// timing and what it writes when.
#include "stepped_quadratic.h"

#include <gtest/gtest.h>

#include "recording_smc.h"

using namespace orvex::fanquality;

namespace {

using Writes = std::vector<std::string>;

}  // namespace

TEST(SteppedCurves, TheWorkedExample) {
    const SteppedCurves curves(2000, 6200);
    const struct {
        int celsius, speed;
    } rising[] = {{67, 2020}, {70, 2200}, {75, 2900}, {80, 4100}, {85, 5800}},
      falling[] = {{64, 2350}, {70, 4130}, {75, 5195}, {80, 5880}, {85, 6184}};
    for (const auto &row : rising) EXPECT_EQ(curves.rising(row.celsius), row.speed) << row.celsius;
    for (const auto &row : falling) EXPECT_EQ(curves.fallingCap(row.celsius), row.speed) << row.celsius;
}

TEST(SteppedCurves, LimitsAreClampedTo500And6500) {
    const SteppedCurves curves(300, 7000);
    EXPECT_EQ(curves.minimum(), 500);
    EXPECT_EQ(curves.maximum(), 6500);
}

// Two fans, the second's limits clamped to 500..6500; the CPU die (TCXC)
// drives, not the hotter proximity sensor or the GPU.
TEST(SteppedQuadratic, TicksWriteOnlyWhatChanged) {
    RecordingSmc smc({{2000, 6200}, {300, 7000}}, {{"TCXC", 40}, {"TC0P", 95}, {"TG0D", 95}});
    SteppedQuadratic policy;
    policy.start(smc);
    EXPECT_EQ(smc.take(), (Writes{"F0Md=1", "F1Md=1"}));
    EXPECT_EQ(policy.nextPause(), 2);

    const struct {
        double celsius;
        Writes writes;
    } ticks[] = {
        {67.9, {"F0Tg=2020", "F1Tg=529"}},  // the first tick rises from nothing; whole degrees
        {67, {}},                           // unchanged
        {70, {"F0Tg=2200", "F1Tg=786"}},    // rising
        {68, {}},                           // falling: the cap (3597, 2782) is above the speed
        {63, {"F0Tg=2000", "F1Tg=500"}},    // at L: the minimum
        {64, {}},                           // rising, but not above H: unchanged
        {86, {"F0Tg=6200", "F1Tg=6500"}},   // at M: the maximum
        {85, {"F0Tg=6184", "F1Tg=6478"}},   // falling: capped
        {85, {}},                           // no change
        {80, {"F0Tg=5880", "F1Tg=6043"}},   // falling further
    };
    int n = 0;
    for (const auto &tick : ticks) {
        smc.advance(policy.nextPause());
        smc.set("TCXC", tick.celsius);
        policy.decide(smc);
        EXPECT_EQ(smc.take(), tick.writes) << "tick " << ++n;
        EXPECT_EQ(policy.nextPause(), 1);
    }

    policy.stop(smc);
    EXPECT_EQ(smc.take(), (Writes{"F0Md=0", "F1Md=0"}));
}

TEST(SteppedQuadratic, AfterASleepManualModeIsSetAgainButNotTheTarget) {
    RecordingSmc smc({{2000, 6200}}, {{"TC0D", 70}});
    SteppedQuadratic policy;
    policy.start(smc);
    smc.advance(2);
    policy.decide(smc);
    smc.advance(1);
    policy.decide(smc);
    EXPECT_EQ(smc.take(), (Writes{"F0Md=1", "F0Tg=2200"}));
    smc.advance(2.5);  // more than two polls
    policy.decide(smc);
    EXPECT_EQ(smc.take(), (Writes{"F0Md=1"}));
}
