// A Prometheus textfile: node_exporter's textfile collector may read it at
// any time, so it is replaced whole (atomic_replace.h), never written in
// place. smc-monitor's --prometheus file and smc-fand's --textfile alike.
#pragma once

#include <string>

namespace orvex::files {

// Replaces the file `path` leads to with `text` through a temporary file
// beside it (FILE.tmp-XXXXXX, which the collector's *.prom pattern skips). A
// new file is readable by all, as node_exporter may run as another user; an
// old one keeps its mode, owner and group. A device, FIFO, socket or folder
// is refused before anything is written, and so is a link that another user
// planted in a sticky folder open to all (link_target.h). Returns an empty
// string on success, else the reason naming the file; a temporary file never
// stays behind.
std::string replaceTextfile(const std::string &path, const std::string &text);

// Whether `path` may be replaced at all: it is missing or a regular file
// (through any symbolic link that may be followed). Returns an empty string if so, else one
// sentence naming the path. A refusal here is for start-up; a later
// replaceTextfile may still fail for a passing reason (disk full).
std::string checkTextfile(const std::string &path);

// Removes the regular file `path` leads to, through the links replaceTextfile
// follows (a link stays, naming nothing until the next write), so the
// collector serves none of its series any more. Missing is no error; an
// empty string, else one sentence naming the file.
std::string removeTextfile(const std::string &path);

}  // namespace orvex::files
