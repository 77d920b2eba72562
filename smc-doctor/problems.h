// The problems smc-doctor knows, as a table: for each, when the facts show
// it, what is wrong, its cause and the fix in plain words. A problem makes
// the exit status 1; a note is information only.
#pragma once

#include <string>
#include <vector>

#include "facts.h"

namespace orvex::doctor {

enum class Severity { problem, note };
const char *severityName(Severity severity);

struct Explanation {
    std::string id;  // a stable name: "not-root", "dead-sensors", ...
    Severity severity = Severity::problem;
    std::string what, cause, fix;
};

// The T2 patch set's fix for MMIO writes, as YYYYMM: kernels built before it
// fail every SMC write on T2 MacBook Airs.
inline constexpr int kMmioWriteFixMonth = 202604;

// Every problem and note the facts show, in the table's order.
std::vector<Explanation> explain(const Facts &facts);

}  // namespace orvex::doctor
