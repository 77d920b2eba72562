// The curve between its points and beyond them, and the hysteresis that
// holds a speed while the temperature falls.
#include "curve.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace orvex::fand;

TEST(Curve, LinearBetweenPointsZeroBelowFullAbove) {
    const Curve curve({{40, 10}, {60, 50}, {80, 90}});
    const struct {
        double celsius, percent;
    } cases[] = {
        {-20, 0},    {39.9, 0},   // below the first point: 0 %, not the first point's 10 %
        {40, 10},    {50, 30},    // on the first segment
        {60, 50},    {70, 70},    // a point, the second segment
        {80, 90},                 // the last point itself keeps its percent
        {80.1, 100}, {200, 100},  // above it: 100 %
    };
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(curve.percentAt(c.celsius), c.percent) << c.celsius;
}

TEST(Curve, SpeedsLieBetweenTheFansMinimumAndMaximumRounded) {
    const Curve curve({{50, 0}, {80, 100}});
    const struct {
        double celsius;
        int minimum, maximum, rpm;
    } cases[] = {
        {20, 2160, 6156, 2160}, {50, 2160, 6156, 2160},  {65, 2160, 6156, 4158},
        {55, 2160, 6156, 2826},                                                   // 2160 + 3996 / 6 = 2826.0
        {51, 1700, 4922, 1807},                                                   // 1700 + 3222 / 30 = 1807.4
        {80, 1700, 4922, 4922}, {129, 1700, 4922, 4922}, {70, 3000, 3000, 3000},  // a fan whose range is one speed
    };
    for (const auto &c : cases) EXPECT_EQ(curve.speedAt(c.celsius, c.minimum, c.maximum), c.rpm) << c.celsius;
}

// Whatever limits reach it: a speed within them, and no int arithmetic
// that overflows (the sanitized build fails on one).
TEST(Curve, AnyLimitsGiveASpeedWithinThem) {
    const Curve curve({{50, 0}, {80, 100}});
    const struct {
        double celsius;
        int minimum, maximum, rpm;
    } cases[] = {
        {20, INT_MIN, INT_MAX, INT_MIN},  {65, INT_MIN, INT_MAX, -1},  // -0.5, rounded away from 0
        {100, INT_MIN, INT_MAX, INT_MAX}, {100, 0, INT_MAX, INT_MAX},
        {65, -8192, 6156, -1018},         {65, 6156, -8192, 6156},  // a maximum below the minimum
        {100, INT_MAX, INT_MIN, INT_MAX}, {20, INT_MAX, INT_MIN, INT_MAX},
    };
    for (const auto &c : cases)
        EXPECT_EQ(curve.speedAt(c.celsius, c.minimum, c.maximum), c.rpm)
            << c.celsius << " " << c.minimum << " " << c.maximum;
}

TEST(Hysteresis, RisesAtOnceFallsOnlyBeyondTheBand) {
    // Each step: the reading and the temperature the curve is read at.
    const std::vector<std::pair<double, double>> steps{
        {60, 60},                      // the first reading is taken as it is
        {65, 65},                      // rising: followed at once
        {63, 65}, {62, 65},            // falling within 3 degrees: held
        {61, 64},                      // beyond: trails 3 degrees above the reading
        {58, 61}, {59, 61}, {61, 61},  // rising again within the band: held
        {62, 62},                      // above what is held: followed
    };
    Hysteresis hysteresis(3);
    for (const auto &[reading, held] : steps) EXPECT_DOUBLE_EQ(hysteresis.follow(reading), held) << reading;
    hysteresis.reset();
    EXPECT_DOUBLE_EQ(hysteresis.follow(40), 40);  // forgotten: taken as it is
}

TEST(Hysteresis, ZeroFollowsEveryReading) {
    Hysteresis hysteresis(0);
    for (double reading : {60.0, 50.0, 55.0, 40.0}) EXPECT_DOUBLE_EQ(hysteresis.follow(reading), reading);
}
