// A sensor's name as the monitor shows it to a person: on one line, sending
// the terminal no control character. Control characters print as C writes
// them in a string literal (\n, \t, \x1b, \x00, ...; the C1 controls'
// UTF-8 bytes as \xNN each), a backslash as \\, so every escape reads as
// the character it stands for. The table and the libsensors labels show
// names so.
#pragma once

#include <string>

namespace orvex::monitor {

std::string printableName(const std::string &name);

}  // namespace orvex::monitor
