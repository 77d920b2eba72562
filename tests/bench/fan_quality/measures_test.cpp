// The measures on small synthetic series with known answers.
#include <gtest/gtest.h>

#include "measures.h"
#include "report.h"

namespace orvex::fanquality {
namespace {

// Seconds between samples in every series here, so a 2 s window spans 20 steps.
constexpr double kStep = 0.1;

// A speed series from (seconds, rpm) corners, linear between them.
std::vector<double> ramp(const std::vector<std::pair<double, double>> &corners) {
    // Needs at least one corner, with times in ascending order, because the last corner is read
    // unconditionally.
    std::vector<double> rpm;
    for (size_t c = 0; c + 1 < corners.size(); ++c) {
        const auto [t0, r0] = corners[c];
        const auto [t1, r1] = corners[c + 1];
        // Each segment stops short of its end, so a shared corner is added once. The 1e-9 absorbs
        // rounding in t: ten additions of 0.1 give slightly less than 1, which would otherwise add
        // a sample too many.
        for (double t = t0; t < t1 - 1e-9; t += kStep) rpm.push_back(r0 + (r1 - r0) * (t - t0) / (t1 - t0));
    }
    // The loop never reaches the final corner, so it is added here: 60 s gives 601 samples.
    rpm.push_back(corners.back().second);
    return rpm;
}

TEST(FanQualityMeasures, AudibleStepsCountEachChangeOfAtLeast200RpmWithin2sOnce) {
    struct Case {
        const char *what;
        std::vector<std::pair<double, double>> corners;
        int steps;
    };
    // The creep moves about 33 rpm in 2 s, far below the threshold. The long ramp moves 600 rpm in
    // every 2 s but is one unbroken change, so it counts once, while a 4 s pause splits a rise
    // into two.
    const Case cases[] = {
        {"steady", {{0, 2000}, {60, 2000}}, 0},
        {"a jump of 250 rpm in a second", {{0, 2000}, {10, 2000}, {11, 2250}, {30, 2250}}, 1},
        {"exactly 200 rpm in 2 s", {{0, 2000}, {10, 2000}, {12, 2200}, {30, 2200}}, 1},
        {"199 rpm in 2 s", {{0, 2000}, {10, 2000}, {12, 2199}, {30, 2199}}, 0},
        {"a slow creep of 1000 rpm over a minute", {{0, 2000}, {60, 3000}}, 0},
        {"one long fast ramp of 3000 rpm", {{0, 2000}, {10, 2000}, {20, 5000}, {30, 5000}}, 1},
        {"up then down", {{0, 2000}, {5, 2000}, {6, 2600}, {20, 2600}, {21, 2000}, {30, 2000}}, 2},
        {"up, pause, up again", {{0, 2000}, {5, 2000}, {6, 2300}, {10, 2300}, {11, 2600}, {20, 2600}}, 2},
        {"a 150 rpm wobble", {{0, 2000}, {1, 2150}, {2, 2000}, {3, 2150}, {4, 2000}, {5, 2150}}, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(audibleSteps(ramp(c.corners), kStep), c.steps) << c.what;
}

TEST(FanQualityMeasures, SecondsAboveAndPeakToPeak) {
    // 89.75 for 5 s, 90.25 for 3 s, 90 for 2 s: only the strictly hotter
    // samples count.
    std::vector<double> hottest(50, 89.75);
    hottest.insert(hottest.end(), 30, 90.25);
    hottest.insert(hottest.end(), 20, 90.0);
    // 30 samples of 0.1 s each; counting the samples at exactly 90 would give 5 s.
    EXPECT_NEAR(secondsAbove(hottest, 90, kStep), 3.0, 1e-9);
    std::vector<double> time;
    for (size_t i = 0; i < hottest.size(); ++i) time.push_back(static_cast<double>(i) * kStep);
    EXPECT_DOUBLE_EQ(peakToPeak(time, hottest, 0, 9.9), 0.5);
    // From 7 s on, the 90.25 samples last until 7.9 s and the rest are 90, so the 89.75 ones must
    // not be seen.
    EXPECT_DOUBLE_EQ(peakToPeak(time, hottest, 7, 9.9), 0.25);
    EXPECT_DOUBLE_EQ(peakToPeak(time, hottest, 0, 4.9), 0);
}

Trace trace(std::vector<TraceRow> rows, std::optional<Resume> resume = std::nullopt) {
    Trace t;
    t.rows = std::move(rows);
    t.resume = resume;
    return t;
}

// A row's load holds until a row changes it. The longest span in the second trace, 120 to 299 s,
// is one second short of three minutes; the resume at 300 s cuts 150 to 400 s into 150 and 100 s,
// both too short.
TEST(FanQualityMeasures, TheSteadyWindowIsTheLastMinuteOfTheLongestConstantLoad) {
    // The row at 300 s repeats the load and so does not end the span, which runs from 60 to 1140
    // s.
    EXPECT_EQ(steadyWindow(trace({{0, 6, 2}, {60, 18, 8}, {300, 18, 8}, {1140, 6, 2}, {1200, 6, 2}})),
              std::make_pair(1080.0, 1140.0));
    // Spans under 3 minutes have no steady part.
    EXPECT_EQ(steadyWindow(trace({{0, 6, 2}, {90, 65, 5}, {120, 6, 2}, {299, 6, 2}})), std::nullopt);
    // A resume cuts the span it falls in.
    EXPECT_EQ(steadyWindow(trace({{0, 6, 2}, {150, 35, 5}, {400, 35, 5}}, Resume{300, false, 0})), std::nullopt);
}

// A run with one fan. Both series should have the same length, as the times are made from the
// temperatures alone; writes and resumeAt are left to the test.
RunRecord record(const std::vector<double> &hottest, const std::vector<double> &fan, double minimum) {
    RunRecord r;
    r.step = kStep;
    for (size_t i = 0; i < hottest.size(); ++i) r.time.push_back(static_cast<double>(i) * kStep);
    r.hottest = hottest;
    r.fans = {fan};
    r.factoryMinimum = {minimum};
    return r;
}

TEST(FanQualityMeasures, AWholeRunAndItsEscape) {
    // 10 s at 95 °C, then cooling to 80 °C over 10 s, then 10 s at 80 °C.
    std::vector<double> hottest = ramp({{0, 95}, {10, 95}, {20, 80}, {30, 80}});
    std::vector<double> fan = ramp({{0, 3600}, {10, 3600}, {16, 1800}, {30, 1800}});
    RunRecord r = record(hottest, fan, 1800);
    r.writes = 12;
    // With the resume at 0, the seconds to escape equal the times in the series.
    r.resumeAt = 0;
    const Trace t = trace({{0, 35, 5}, {30, 35, 5}}, Resume{0, false, 0});
    const Measures cooled = measure(r, t, Escape::kCooled);
    EXPECT_DOUBLE_EQ(cooled.peakC, 95);
    // Cooling at 1.5 °C/s takes 10/3 s to go from 95 to 90 °C; the tolerance allows for a sample
    // either way.
    EXPECT_NEAR(cooled.secondsAbove90, 10 + 10.0 / 3, 0.15);
    EXPECT_EQ(cooled.audibleSteps, 1);
    // 12 writes in 30 s. The tight tolerance rules out taking 301 samples as 30.1 s.
    EXPECT_NEAR(cooled.writesPerMinute, 24, 1e-9);
    ASSERT_TRUE(cooled.escapedAfter.has_value());
    // 85 °C is crossed 10 / 1.5 = 6.7 s after cooling starts at 10 s.
    EXPECT_NEAR(*cooled.escapedAfter, 16.7, 0.15);
    const Measures minimum = measure(r, t, Escape::kFanMinimum);
    ASSERT_TRUE(minimum.escapedAfter.has_value());
    // At 15.9 s the fan is at 1830 rpm, 30 above its minimum, which it reaches at 16 s; the
    // tolerance accepts both.
    EXPECT_NEAR(*minimum.escapedAfter, 15.9, 0.15);
    // Without an escape rule there is no time, even though this run cools and slows down.
    EXPECT_FALSE(measure(r, t, Escape::kNone).escapedAfter.has_value());

    // Never below 85 °C within 2 minutes, never back to the minimum.
    RunRecord stuck = record(std::vector<double>(1500, 93.5), std::vector<double>(1500, 3353), 1200);
    stuck.resumeAt = 0;
    EXPECT_FALSE(measure(stuck, t, Escape::kCooled).escapedAfter.has_value());
    EXPECT_FALSE(measure(stuck, t, Escape::kFanMinimum).escapedAfter.has_value());
    EXPECT_DOUBLE_EQ(measure(stuck, t, Escape::kNone).meanRpm, 3353);
}

TEST(FanQualityReport, TheSectionIsReplacedBetweenItsMarkersAndNothingElse) {
    const std::string begin = std::string(kSectionBegin) + "\n", end = std::string(kSectionEnd) + "\n";
    // The double space, tab and CRLF would show up any tidying of the text around the section.
    const std::string before = "# Benchmarks\n\nbytes  as\tthey are\r\n", after = "\n## After\nkept\n";
    EXPECT_EQ(replaceSection(before + begin + "old\ntable\n" + end + after, "new\n"),
              before + begin + "new\n" + end + after);
    // Without markers the section goes at the end, markers and all.
    EXPECT_EQ(replaceSection("# Benchmarks", "new\n"), "# Benchmarks\n\n" + begin + "new\n" + end);
    // A begin marker without its end is not a section: nothing is cut.
    EXPECT_EQ(replaceSection(before + begin + "tail\n", "new\n"), before + begin + "tail\n\n" + begin + "new\n" + end);
}

}  // namespace
}  // namespace orvex::fanquality
