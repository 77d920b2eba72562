// Whether one policy is on or beyond every other's front on one trace, by
// the goal the comparison sets smc-fand's shipped default, computed from the
// measures rather than read off the tables:
//
// - A trace that is no field report: its peak no higher than the best peak
//   of the others + 1 °C, and its mean rpm and audible steps no more than
//   those of every other policy whose peak is within that bound.
// - A field report: it escapes, and its mean rpm and audible steps are no
//   more than those of every other policy that escapes too (the peak there
//   is the state the report found, the same for all).
//
// Ties count as on the front (on the idle trace every policy holds the same
// minimum); mean rpm is compared in whole rpm, as the tables show it. Where
// the rule is missed, the verdict also says whether the policy is still on
// the plain front of peak, seconds above 90 °C, mean rpm and audible steps
// (and, for a field report, escaping): no other is at least as good on all
// and better on one.
#pragma once

#include <string>
#include <vector>

#include "report.h"

namespace orvex::fanquality {

struct FrontVerdict {
    bool met = false;
    // Not on the goal's front but on the plain one (never with `met`).
    bool undominated = false;
    // One Markdown line saying which, with the numbers that decide it.
    std::string line;
};

// `candidate` indexes `results`; `fieldReport` as the trace's plan says.
FrontVerdict judgeFront(const std::vector<PolicyResult> &results, size_t candidate, bool fieldReport);

}  // namespace orvex::fanquality
