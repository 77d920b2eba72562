// The Prometheus textfile: node_exporter's textfile collector may read it at
// any time, so it is replaced whole (files/atomic_replace.h), never written
// in place.
#pragma once

#include <string>

namespace orvex::monitor {

// Replaces the file `path` leads to with `text` through a temporary file
// beside it (FILE.tmp-XXXXXX, which the collector's *.prom pattern skips). A
// new file is readable by all, as node_exporter may run as another user; an
// old one keeps its mode, owner and group. A device, FIFO, socket or folder
// is refused before anything is written, and so is a link that another user
// planted in a sticky folder open to all (files/link_target.h). Returns an empty string on success,
// else the reason naming the file; a temporary file never stays behind.
std::string replaceFile(const std::string &path, const std::string &text);

// Whether `path` may be replaced at all: it is missing or a regular file
// (through any symbolic link that may be followed). Returns an empty string if so, else one
// sentence naming the path. A refusal here is for start-up; a later
// replaceFile may still fail for a passing reason (disk full).
std::string checkReplaceable(const std::string &path);

}  // namespace orvex::monitor
