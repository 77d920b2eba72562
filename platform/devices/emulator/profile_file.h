// Reading and atomically rewriting a profile file shared by many processes.
#pragma once

#include "profile.h"

#include <IOKit/IOKitLib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvex::platform {

// Loads and parses the profile at `path`; on failure `error` names the file
// (and the line, for a malformed one).
bool loadProfile(const std::string &path, Profile &out, std::string &error);

// Stores `count` bytes into key `code` of the file at `path`: under an
// exclusive advisory lock on its folder it re-reads the file, changes that key's line,
// writes a temporary file beside it and renames it over the original, so
// concurrent writers lose nothing and readers never see half a file.
// Returns kIOReturnNotWritable when the file cannot be rewritten, with
// nothing changed.
kern_return_t storeInProfile(const std::string &path, uint32_t code, const uint8_t *data, size_t count);

}  // namespace orvex::platform
