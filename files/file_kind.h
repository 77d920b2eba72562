// Words for what a path is, for the one-line refusals of the readers and
// writers of whole files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace orvex::files {

// "not a regular file (a FIFO)" and the like, for a mode from stat(2).
std::string notRegularReason(mode_t mode);

// A byte count as people write limits: "16 MiB", "64 KiB" or "100 bytes".
std::string sizeText(size_t bytes);

}  // namespace orvex::files
