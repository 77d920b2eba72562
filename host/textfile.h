// Replacing a file so that a reader sees either the old or the new text,
// never half of one: node_exporter's textfile collector may read at any time.
#pragma once

#include <string>

namespace orvex::monitor {

// Writes `text` to a new temporary file beside `path` (FILE.tmp-XXXXXX,
// which the collector's *.prom pattern skips), makes it readable by all,
// and renames it over `path`. Returns an empty string on success, else the
// reason; the temporary file is removed on failure.
std::string replaceFile(const std::string &path, const std::string &text);

}  // namespace orvex::monitor
