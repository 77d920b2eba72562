// The raised floor from its three sources, and the policy's cycles: every
// 5 s, the minimum and forced mode off for at most two fans, every cycle,
// nothing at the stop.
#include "floor_raising.h"

#include <gtest/gtest.h>

#include "recording_smc.h"

using namespace orvex::fanquality;

TEST(RaisedFloor, TheHottestCandidateWithinTheFixedLimits) {
    const struct {
        std::vector<FloorSource> sources;
        int speed;
    } rows[] = {
        {{{47, 45, 55}, {50, 50, 58}}, 2000},                // every candidate below the floor's 2000
        {{{50, 45, 55}}, 2100},                              // half way: 2100, the 2000 not added
        {{{50, 45, 55}, {54, 50, 58}, {58, 50, 58}}, 4200},  // the hottest
        {{{60, 45, 55}}, 6200},                              // beyond the ceiling: at most 6200
        {{{45, 45, 55}, {55.1, 50, 58}}, 2677},              // 2677.5, truncated
        {{}, 2000},
    };
    for (const auto &row : rows) EXPECT_EQ(raisedFloor(row.sources), row.speed) << row.speed;
}

TEST(FloorRaising, EveryCycleWritesTheMinimumAndAutomaticModeForTwoFans) {
    // Mean of every key 50.67: 2380; TC0P: 2100; TG0P: 4200.
    RecordingSmc smc({{1800, 5000}, {1800, 5000}, {1800, 5000}}, {{"TC0P", 54}, {"TG0P", 58}, {"TA0P", 40}});
    FloorRaising policy;
    policy.start(smc);
    EXPECT_EQ(policy.nextPause(), 0);
    const std::vector<std::string> cycle{"F0Mn=4200", "F0Md=0", "F1Mn=4200", "F1Md=0"};
    for (int n = 1; n <= 2; ++n) {
        policy.decide(smc);
        EXPECT_EQ(smc.take(), cycle) << "cycle " << n;
        EXPECT_EQ(policy.nextPause(), 5);
    }
    policy.stop(smc);
    EXPECT_TRUE(smc.take().empty());
}

TEST(FloorRaising, AMissingProximityKeyIsLeftOut) {
    RecordingSmc smc({{1700, 4922}}, {{"TC0P", 54}, {"TA0P", 40}});  // mean 47: 840
    EXPECT_EQ(FloorRaising::sourcesOf(smc).size(), 2u);
    FloorRaising policy;
    policy.start(smc);
    policy.decide(smc);
    EXPECT_EQ(smc.take(), (std::vector<std::string>{"F0Mn=2100", "F0Md=0"}));
}
