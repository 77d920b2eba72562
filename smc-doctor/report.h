// smc-doctor's output: the findings, one "name: value" line each, then
// every problem and note with its cause and fix; or the same as one JSON
// object (--json):
//   {"findings":{"model":"MacBookPro11,1 (Apple Inc.)",...},
//    "problems":[{"id":"not-root","severity":"problem","what":...,"cause":...,"fix":...}]}
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "facts.h"
#include "problems.h"

namespace orvex::doctor {

using Finding = std::pair<std::string, std::string>;  // name, value

// The findings in their fixed order; a driver's lines only where one was found.
std::vector<Finding> findingsOf(const Facts &facts);

std::string textReport(const std::vector<Finding> &findings, const std::vector<Explanation> &problems);
std::string jsonReport(const std::vector<Finding> &findings, const std::vector<Explanation> &problems);

}  // namespace orvex::doctor
