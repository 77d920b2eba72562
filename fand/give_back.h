// Giving fans back to the SMC: forced mode off where the method set it, then
// the minimum's original bytes (Mn0) as recorded.
#pragma once

#include <string>
#include <vector>

#include "fan_keys.h"
#include "state_file.h"

namespace orvex::fand {

// An empty string on success, else one phrase naming the fan and the key.
std::string giveBack(FanKeys &keys, const FanRecord &fan);
// Every fan, each tried even when another fails; the failures, one each.
std::vector<std::string> giveBackAll(FanKeys &keys, const std::vector<FanRecord> &fans);

// --restore, and the start after a run that did not give its fans back:
// gives back the fans of the state file at `path` and removes it. 0, with a
// line on standard error saying what was done (or, when `sayIfMissing`, that
// there was nothing to do); 1 with one line per failure, the file kept.
int restoreFromStateFile(FanKeys &keys, const std::string &path, const char *why, bool sayIfMissing);

}  // namespace orvex::fand
