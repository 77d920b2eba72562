/*
 * Works out what a reload does with each fan, and words the line that reports it. It only compares
 * lists of fan numbers and the two methods; it touches no fan, so the caller has to carry the
 * change out.
 */
#include "plan_change.h"

#include <algorithm>

namespace orvex::fand {
namespace {

bool holds(const std::vector<int> &indices, int index) {
    return std::find(indices.begin(), indices.end(), index) != indices.end();
}

// "fan 0", "fans 0, 2", or "no fan".
std::string fansNamed(const std::vector<int> &indices) {
    if (indices.empty()) return "no fan";
    std::string text = indices.size() == 1 ? "fan " : "fans ";
    for (size_t i = 0; i < indices.size(); ++i) text += (i ? ", " : "") + std::to_string(indices[i]);
    return text;
}

}  // namespace

// With fans 0 and 1 controlled and a next plan for 1 and 2 by the same method, kept is {true,
// false} and giveBack is {0}. If the method differs, kept is all false and giveBack is {0, 1}.
PlanChange changeTo(const Plan &next, const std::vector<int> &controlled, Method method) {
    PlanChange change;
    std::vector<int> nextFans;
    for (const FanPlan &fan : next.fans) {
        nextFans.push_back(fan.index);
        // One entry per fan of the next plan, so kept can be read by the same position as
        // next.fans.
        change.kept.push_back(next.method == method && holds(controlled, fan.index));
    }
    for (int index : controlled)
        if (next.method != method || !holds(nextFans, index)) change.giveBack.push_back(index);
    return change;
}

std::string reloadedLine(const Plan &next, const std::vector<int> &controlled, const std::vector<int> &gaveBack,
                         const std::vector<int> &tookUp) {
    std::string line = "reloaded " + (next.source.empty() ? std::string("the built-in plan") : next.source) +
                       ": controls " + fansNamed(controlled) + " (method " + methodName(next.method) + ")";
    if (!gaveBack.empty()) line += "; gave back " + fansNamed(gaveBack);
    if (!tookUp.empty()) line += "; took up " + fansNamed(tookUp);
    return line;
}

}  // namespace orvex::fand
