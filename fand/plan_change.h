// What a reload does with each fan, decided apart from the doing: a fan the
// next plan controls the same way (same index, same method) is kept, with
// its new curve, sensors and hysteresis and what it holds; the others the
// daemon controls are given back; the next plan's other fans are taken up
// anew. A changed method gives every fan back and takes it up again.
#pragma once

#include <string>
#include <vector>

#include "config.h"

namespace orvex::fand {

struct PlanChange {
    std::vector<int> giveBack;  // controlled now and not kept, in the running order
    // The next plan's fans in its order: whether each is kept.
    std::vector<bool> kept;
};

// `controlled`: the fans controlled now, with method `method`.
PlanChange changeTo(const Plan &next, const std::vector<int> &controlled, Method method);

// The line that says a reload took effect: the plan's file (or the built-in
// plan), the fans controlled now, and those given back and taken up.
std::string reloadedLine(const Plan &next, const std::vector<int> &controlled, const std::vector<int> &gaveBack,
                         const std::vector<int> &tookUp);

}  // namespace orvex::fand
