// The status file: the running daemon's status (fan_status.h) as one JSON
// object, replaced whole after every decision that changed it and removed
// when the daemon stops, for `smc-fand --status` to read. It sits beside
// the state file (fand.state gives fand.status), so each --state has its own:
//   {"pid":1234,"last_verified_decision":null,"fans":[{"fan":0,
//    "method":"minimum","state":"held","why":"","sensor":"TC0P",
//    "celsius":64.0,"held_rpm":3200,"actual_rpm":3190,"losses":0,
//    "bad_readings":0,"verified":null}]}
// A value not known is null; times are seconds since the epoch. Whoever
// reads it takes it as outside input: parseStatus checks every field.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "fan_status.h"

namespace orvex::fand {

// Far more than ten fans take; a larger file is refused unread.
inline constexpr size_t kStatusSizeLimit = 64 * 1024;

// The status file that belongs to the state file `statePath`: its ".state"
// ending changed to ".status", else ".status" added.
std::string statusPathFor(const std::string &statePath);

// The file's text for the daemon `pid`, one line ending in a newline.
std::string statusText(const DaemonStatus &status, pid_t pid);

struct ParsedStatus {
    std::optional<DaemonStatus> status;  // absent when the text is refused
    pid_t pid = 0;
    std::string error;  // why it was refused, in a phrase
};

// The text as statusText writes it; anything else (not JSON, a field
// missing, of another type or out of range, a name with control
// characters, more than kStatusSizeLimit bytes) is refused with the reason.
ParsedStatus parseStatus(std::string_view text);

}  // namespace orvex::fand
