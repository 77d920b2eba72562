// The state file: what each controlled fan was before the daemon first
// wrote to it (its minimum's bytes and type, the method, how its forced
// mode is set), so that --restore and the next start after a crash give
// back the true originals rather than a minimum the daemon raised. One line
// per fan:
//
//   fan 0 minimum F0Mn "fpe2" 21c0 forced-by none
//   fan 1 minimum F1Mn "flt " 0080d444 forced-by own-key mode "F1Md" "ui8 " 01
//   fan 1 target F1Mn "flt " 0080d444 forced-by own-key target F1Tg "flt " 00201e45 mode "F1Md" "ui8 " 01
//
// A fan of method target also has its target and its mode key's value (its
// own F%dMd, or "FS! ") as they were; a file of an older version, without
// them, is read all the same. A fan of method minimum found in forced mode
// at start has its mode key's value, as method minimum puts it in automatic
// mode (where its minimum counts) and gives the forced mode back at the end. It is replaced whole and durably
// (atomic_replace.h), mode 0600.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "fan_keys.h"
#include "smc.h"

namespace orvex::fand {

struct FanRecord {
    int index = 0;
    Method method = Method::minimum;
    SMCValue minimum{};  // key, type, size and bytes of Mn0
    ForcedBy forcedBy = ForcedBy::none;
    // Method target: the fan's target (F%dTg) and its mode key's value as
    // they were; size 0 in a record of an older version, which has neither.
    // Method minimum: the mode key's value if the fan was forced, else size 0.
    SMCValue target{}, mode{};
};

// A value's bytes as the file holds them: two lowercase hex digits each.
std::string hexOf(const SMCValue &value);

std::string formatState(const std::vector<FanRecord> &fans);
// The records of `text`, or nothing with `error` naming the line at fault.
std::optional<std::vector<FanRecord>> parseState(const std::string &text, std::string &error);

struct LoadedState {
    bool exists = false;
    std::vector<FanRecord> fans;
    std::string error;  // non-empty when the file is there but unusable
};
LoadedState loadState(const std::string &path);

// Each returns an empty string on success, else one sentence naming the file.
// Writes the file, making its folder (0700) when missing.
std::string saveState(const std::string &path, const std::vector<FanRecord> &fans);
// Removes the file, durably; a missing one is no failure.
std::string removeState(const std::string &path);

}  // namespace orvex::fand
