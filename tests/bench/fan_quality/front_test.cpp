// The goal's front computed from the measures: the peak bound (best other
// + 1 °C), mean speed and audible steps against the policies within it (or,
// on a field report, those that escape), ties, whole rpm, and the plain
// front said where the goal is missed.
#include "front.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace orvex::fanquality;

namespace {

// One policy's measures in a case, filled by position, so the order of the members is part of
// every table row below.
struct Row {
    double peak, above90, mean;
    int steps;
    // Left out in a row, it means no escape: the field cases rely on that for the policies that
    // fail to escape.
    std::optional<double> escaped = std::nullopt;
};

// Each policy is named after its index, so P0 is the candidate and the lines judged below can name
// a rival, such as P2.
std::vector<PolicyResult> results(const std::vector<Row> &rows) {
    std::vector<PolicyResult> out;
    for (size_t i = 0; i < rows.size(); ++i) {
        Measures m;
        m.peakC = rows[i].peak;
        m.secondsAbove90 = rows[i].above90;
        m.meanRpm = rows[i].mean;
        m.audibleSteps = rows[i].steps;
        m.escapedAfter = rows[i].escaped;
        out.push_back({"P" + std::to_string(i), m});
    }
    return out;
}

}  // namespace

// The candidate is row 0 in every case.
TEST(Front, TheGoalsRuleAndThePlainFront) {
    // The bound comes from the other policies only: with others at 79.25 and 78 °C it is 79 °C, so
    // the 2,500 rpm at 79.25 °C is not compared. 2080.4 and 2079.6 rpm both round to 2,080 and
    // tie.
    const struct {
        const char *what;
        bool fieldReport;
        std::vector<Row> rows;
        // When met is true, undominated is expected false even if no policy beats the candidate:
        // the plain front is only looked at after a miss.
        bool met, undominated;
    } cases[] = {
        {"within the bound, quietest and steadiest", false, {{78, 0, 3000, 0}, {77.5, 0, 3100, 10}}, true, false},
        {"ties are on the front", false, {{42.25, 0, 2080, 0}, {42.25, 0, 2080, 0}, {42.25, 0, 2080, 0}}, true, false},
        {"mean compared in whole rpm", false, {{50, 0, 2080.4, 0}, {50, 0, 2079.6, 0}}, true, false},
        {"a lower mean beyond the bound does not count",
         false,
         {{78, 0, 3000, 2}, {79.25, 0, 2500, 0}, {78, 0, 3100, 5}},
         true,
         false},
        {"exactly at the bound is within it", false, {{79, 0, 3000, 2}, {78, 0, 3100, 5}}, true, false},
        {"above the bound", false, {{79.25, 0, 2000, 0}, {78, 0, 3100, 5}}, false, true},
        {"a lower mean within it", false, {{78, 0, 3000, 0}, {78.5, 0, 2990, 40}}, false, true},
        {"more steps than one within it", false, {{78, 0, 3000, 3}, {78.5, 0, 3100, 2}}, false, true},
        {"dominated", false, {{78, 10, 3000, 3}, {78, 10, 3000, 2}}, false, false},
        {"seconds above 90 keep it on the plain front", false, {{100, 400, 4100, 0}, {100, 480, 3900, 0}}, false, true},
        {"field: one that does not escape does not count",
         true,
         {{93.5, 25, 5600, 0, 56.8}, {93.5, 600, 3000, 0}},
         true,
         false},
        {"field: a quieter one that escapes",
         true,
         {{93.5, 25, 5600, 1, 56.8}, {93.5, 30, 4900, 2, 79.4}},
         false,
         true},
        {"field: not escaping", true, {{93.5, 600, 3000, 0}, {93.5, 30, 4900, 2, 79.4}}, false, true},
        {"field: not escaping and beaten on all",
         true,
         {{93.5, 600, 3000, 2}, {93.5, 30, 2900, 2, 79.4}},
         false,
         false},
    };
    for (const auto &c : cases) {
        const FrontVerdict verdict = judgeFront(results(c.rows), 0, c.fieldReport);
        // The verdict's own line is printed on a failure, since it gives the numbers behind the
        // decision.
        EXPECT_EQ(verdict.met, c.met) << c.what << ": " << verdict.line;
        EXPECT_EQ(verdict.undominated, c.undominated) << c.what << ": " << verdict.line;
    }
}

TEST(Front, TheLineGivesTheNumbersThatDecide) {
    // P2 sits exactly on the bound of 78.25 + 1 °C and has the lowest mean within it, so it is
    // named rather than P1; P3 is slower still but too hot. P1's 123 steps and the higher peaks of
    // P2 and P3 keep the candidate on the plain front.
    EXPECT_EQ(judgeFront(results({{78.25, 0, 3167, 0}, {78.25, 0, 3087, 123}, {79.25, 0, 2962, 200}, {85, 0, 2500, 9}}),
                         0, false)
                  .line,
              "**not on the goal's front**: mean 3,167 rpm, above the 2,962 rpm of P2. It is on the plain front: no "
              "other policy is as good on peak, seconds above 90 °C, mean speed and audible steps and better on one.");
    // Missing on several counts lists every reason, in the order peak, mean, steps.
    EXPECT_EQ(judgeFront(results({{80, 0, 3000, 4}, {78, 0, 2900, 2}}), 0, false).line,
              "**not on the goal's front**: peak 80.00 °C, above 79.00 °C (the best other peak, 78.00 °C, + 1); mean "
              "3,000 rpm, above the 2,900 rpm of P1; 4 audible steps, more than the 2 of P1. Nor on the plain front: "
              "P1 is as good on peak, seconds above 90 °C, mean speed and audible steps and better on one.");
    // Half a degree hotter than the best other peak still passes.
    EXPECT_EQ(judgeFront(results({{78.5, 0, 3000, 0}, {78, 0, 3100, 5}}), 0, false).line,
              "**on the front**: peak 78.50 °C, within 79.00 °C (the best other peak, 78.00 °C, + 1); no other policy "
              "within it runs a lower mean speed (3,000 rpm) or makes fewer audible steps (0).");
    // On a field report the escape time replaces the peak bound in the line. A lead of 5 rpm is
    // enough, as there is no margin beyond the rounding.
    EXPECT_EQ(judgeFront(results({{98.75, 120, 3180, 2, 5.2}, {98.75, 120, 3185, 6, 5.2}}), 0, true).line,
              "**on the front**: escapes after 5.2 s; no other policy that escapes runs a lower mean speed (3,180 "
              "rpm) or makes fewer audible steps (2).");
    // Escaping joins the plain front's criteria here. P1 is better on it and on the mean, but its
    // 6 steps against 0 stop it from dominating.
    EXPECT_EQ(judgeFront(results({{98.75, 120, 4265, 0}, {98.75, 120, 3185, 6, 5.2}}), 0, true).line,
              "**not on the goal's front**: does not escape; mean 4,265 rpm, above the 3,185 rpm of P1. It is on the "
              "plain front: no other policy is as good on escaping, peak, seconds above 90 °C, mean speed and audible "
              "steps and better on one.");
}
