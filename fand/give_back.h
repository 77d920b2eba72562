// Giving fans back to the SMC: for method target its mode and target as
// recorded (or, from a file of an older version, forced mode off), for
// method minimum its mode if recorded (a fan found forced at start), then
// the minimum's original bytes (Mn0).
#pragma once

#include <string>
#include <vector>

#include "fan_keys.h"
#include "state_file.h"

namespace orvex::fand {

// An empty string on success, else one phrase naming the fan and the key.
std::string giveBack(FanKeys &keys, const FanRecord &fan);
// Every fan, each tried even when another fails; the failures, one each,
// and in `failed` (when given) the records that were not given back.
std::vector<std::string> giveBackAll(FanKeys &keys, const std::vector<FanRecord> &fans,
                                     std::vector<FanRecord> *failed = nullptr);

struct Restored {
    // 1 when the file cannot be read or a write failed; for --restore also
    // when a record was refused or kept. Else 0.
    int status = 0;
    // The records the machine cannot take now (record_check.h), still in the file.
    std::vector<FanRecord> kept;
    // What to tell the user, one line each, in order (see below).
    std::vector<std::string> lines;
};

// --restore, and the start after a run that did not give its fans back:
// checks the records of the state file at `path` against the machine
// (record_check.h), gives back those that pass and leaves in the file only
// those kept or not given back, removing it when none is left. Its lines: one
// for each record refused, kept or not given back, and one saying how many
// were given back (`why` begins it). `restore`: the command,
// which says when there is no file and counts refused and kept records as
// failures; else the daemon's start, which goes on past them.
Restored restoreFromStateFile(FanKeys &keys, const std::string &path, const char *why, bool restore);

}  // namespace orvex::fand
