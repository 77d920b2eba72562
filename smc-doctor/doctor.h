// One run of smc-doctor: gathers the facts, explains them and says whether
// anything is missing.
#pragma once

#include "facts.h"
#include "places.h"

namespace orvex::doctor {

// Exit statuses.
inline constexpr int kEverythingWorks = 0;
inline constexpr int kSomethingMissing = 1;
inline constexpr int kWrongCommandLine = 2;

Facts gatherFacts(const Places &places);

}  // namespace orvex::doctor
