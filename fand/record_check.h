// The state file's records checked against the machine before any is
// written back: the file is the daemon's own, but a record is written to
// the SMC only when it still makes sense there. A fan listed twice, or a
// record whose speed decodes outside the fan's live range (a minimum from
// 1 rpm to F%dMx, a target from F%dMn to F%dMx) or whose mode is no mode, is
// refused: it is not written and not kept. A record for keys the machine no
// longer has in the recorded type and size (the machine changed) is kept, so
// that a later --restore may still give it back. A fan of method target
// whose records are refused is still handed back to the SMC's own control:
// forced mode off, no recorded byte written.
#pragma once

#include <string>
#include <vector>

#include "fan_keys.h"
#include "state_file.h"

namespace orvex::fand {

struct CheckedRecords {
    std::vector<FanRecord> writable;   // to be given back, in the file's order
    std::vector<FanRecord> kept;       // the machine cannot take them now
    std::vector<FanRecord> forcedOff;  // refused method-target records: their fans' forced mode goes off
    // One line for each fan refused or kept ("fan 0: ..."), saying why.
    std::vector<std::string> refusals, keptReasons;
};

CheckedRecords checkRecords(FanKeys &keys, const std::vector<FanRecord> &records);

}  // namespace orvex::fand
