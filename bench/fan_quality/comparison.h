// The comparison's plan: which machine each shipped trace runs on and, for
// the field reports, what escaping means.
#pragma once

#include <string>
#include <vector>

#include "measures.h"

namespace orvex::fanquality {

struct TracePlan {
    const char *file;     // in traces/
    const char *machine;  // Machine::id
    Escape escape;
    const char *about;  // one line under the trace's table
};

// The traces in the order the results list them.
const std::vector<TracePlan> &tracePlans();

}  // namespace orvex::fanquality
