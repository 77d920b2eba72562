/*
 * Turns the measures of several policies into a verdict on one of them and a sentence that
 * explains it. judgeFront first picks the rivals that the goal compares with, then sets the
 * candidate against the lowest mean speed and the fewest steps among them. Only when something is
 * missed does it turn to dominates, which looks at all the other policies, to tell a trade-off
 * from a loss.
 */
#include "front.h"

#include <cmath>
#include <limits>

namespace orvex::fanquality {
namespace {

// Comparing rounded speeds makes 2,079.6 and 2,080.4 rpm a tie, so no verdict rests on a
// difference the tables can't show.
long wholeRpm(const Measures &m) { return std::lround(m.meanRpm); }

// Whether `other` is at least as good as `one` on every measure of the plain
// front and better on one.
bool dominates(const Measures &other, const Measures &one, bool fieldReport) {
    const bool otherEscapes = other.escapedAfter.has_value(), oneEscapes = one.escapedAfter.has_value();
    // A policy that stays stuck can't beat one that escapes, however good its other figures are.
    if (fieldReport && oneEscapes && !otherEscapes) return false;
    if (other.peakC > one.peakC || other.secondsAbove90 > one.secondsAbove90 || wholeRpm(other) > wholeRpm(one) ||
        other.audibleSteps > one.audibleSteps)
        return false;
    // Nothing is worse at this point, so one strict gain is enough; on a field report, escaping
    // where the other doesn't is such a gain.
    return (fieldReport && otherEscapes && !oneEscapes) || other.peakC < one.peakC ||
           other.secondsAbove90 < one.secondsAbove90 || wholeRpm(other) < wholeRpm(one) ||
           other.audibleSteps < one.audibleSteps;
}

}  // namespace

FrontVerdict judgeFront(const std::vector<PolicyResult> &results, size_t candidate, bool fieldReport) {
    // Throws std::out_of_range if candidate is not an index into results.
    const Measures &me = results.at(candidate).measures;
    std::vector<const PolicyResult *> rivals;  // the others the rule compares with
    std::string held, missed;
    if (fieldReport) {
        for (size_t i = 0; i < results.size(); ++i)
            if (i != candidate && results[i].measures.escapedAfter) rivals.push_back(&results[i]);
        if (me.escapedAfter)
            held = "escapes after " + fixed(*me.escapedAfter, 1) + " s";
        else
            missed = "does not escape";
    } else {
        // The candidate's own peak is left out, or it could set the bound it is judged by. With no
        // other policy the bound stays infinite and there are no rivals, so the goal is met.
        double best = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < results.size(); ++i)
            if (i != candidate) best = std::min(best, results[i].measures.peakC);
        // With a best other peak of 92.30 °C the bound is 93.30: a candidate at 93.10 holds it,
        // and another policy at 94.00 is no rival.
        const double bound = best + 1;
        for (size_t i = 0; i < results.size(); ++i)
            if (i != candidate && results[i].measures.peakC <= bound) rivals.push_back(&results[i]);
        const std::string within = fixed(bound, 2) + " °C (the best other peak, " + fixed(best, 2) + " °C, + 1)";
        if (me.peakC <= bound)
            held = "peak " + fixed(me.peakC, 2) + " °C, within " + within;
        else
            missed = "peak " + fixed(me.peakC, 2) + " °C, above " + within;
    }
    // These may be two different policies. Being no worse than the lowest value of each measure is
    // the same as being no worse than every rival on it. Both stay null when there are no rivals,
    // and then neither check can miss.
    const PolicyResult *quietest = nullptr, *steadiest = nullptr;
    for (const PolicyResult *rival : rivals) {
        if (!quietest || wholeRpm(rival->measures) < wholeRpm(quietest->measures)) quietest = rival;
        if (!steadiest || rival->measures.audibleSteps < steadiest->measures.audibleSteps) steadiest = rival;
    }
    auto also = [&missed](const std::string &text) { missed += (missed.empty() ? "" : "; ") + text; };
    if (quietest && wholeRpm(quietest->measures) < wholeRpm(me))
        also("mean " + grouped(me.meanRpm) + " rpm, above the " + grouped(quietest->measures.meanRpm) + " rpm of " +
             quietest->policy);
    if (steadiest && steadiest->measures.audibleSteps < me.audibleSteps)
        also(std::to_string(me.audibleSteps) + " audible steps, more than the " +
             std::to_string(steadiest->measures.audibleSteps) + " of " + steadiest->policy);

    FrontVerdict verdict;
    const std::string whom = fieldReport ? "no other policy that escapes" : "no other policy within it";
    if (missed.empty()) {
        verdict.met = true;
        verdict.line = "**on the front**: " + held + "; " + whom + " runs a lower mean speed (" + grouped(me.meanRpm) +
                       " rpm) or makes fewer audible steps (" + std::to_string(me.audibleSteps) + ").";
        return verdict;
    }
    const PolicyResult *over = nullptr;
    // Searches all the others, not just the rivals, and names the first that dominates.
    for (size_t i = 0; i < results.size() && !over; ++i)
        if (i != candidate && dominates(results[i].measures, me, fieldReport)) over = &results[i];
    verdict.undominated = over == nullptr;
    verdict.line = "**not on the goal's front**: " + missed + ". ";
    const std::string measures =
        std::string(fieldReport ? "escaping, " : "") + "peak, seconds above 90 °C, mean speed and audible steps";
    verdict.line +=
        over ? "Nor on the plain front: " + over->policy + " is as good on " + measures + " and better on one."
             : "It is on the plain front: no other policy is as good on " + measures + " and better on one.";
    return verdict;
}

}  // namespace orvex::fanquality
