// smc-fand --status: the running daemon's status file, read as outside
// input (status_file.h) and printed as status_report.h says, or as the one
// JSON object it holds (--json). Whether a daemon runs is told by its lock
// (daemon_lock.h), so a status file that a killed daemon left behind is
// not taken for a running one.
#pragma once

#include <string>

namespace orvex::fand {

// The exit status: 0 with the status printed on standard output; 1 with one
// line on standard error when no daemon runs for `statePath`, it has no
// status yet or its status file cannot be read or makes no sense.
int showStatus(const std::string &statePath, bool json);

}  // namespace orvex::fand
