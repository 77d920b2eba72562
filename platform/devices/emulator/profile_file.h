// Reading and atomically rewriting a profile file shared by many processes.
#pragma once

#include "profile.h"

#include <IOKit/IOKitLib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvex::platform {

// A profile larger than this is refused unread: real ones are a few KiB.
inline constexpr size_t kProfileSizeLimit = size_t{16} << 20;
// How long a write waits for another writer's lock before giving up.
inline constexpr std::chrono::milliseconds kWriterLockBound{2000};

// Loads and parses the profile at `path`, which must be a regular file (a
// device or FIFO is refused at once, never waited on or read without end)
// of at most kProfileSizeLimit bytes; on failure `error` names the file (and
// the line, for a malformed one). Readers take no lock.
bool loadProfile(const std::string &path, Profile &out, std::string &error);

// Stores `count` bytes into key `code` of the profile `path` leads to: under
// an exclusive advisory lock on that file's folder it re-reads the file,
// changes that key's line and replaces the file whole (files/atomic_replace.h),
// so concurrent writers lose nothing and readers never see half a file.
// Returns kIOReturnNotWritable, with the file unchanged, when the caller may
// not write the file itself (access(2)) or create a file beside it, or when
// the path leads to something other than a regular file; kIOReturnBusy when
// another writer held the lock for kWriterLockBound, or when the file re-read
// is a rewrite in place not yet done (changed while it was read, or short as
// rewriteShortfall() against `lastRead`, the caller's table, tells), which
// writing back would make lasting; kIOReturnNotFound when the file no longer
// has the key.
kern_return_t storeInProfile(const std::string &path, uint32_t code, const uint8_t *data, size_t count,
                             const Profile &lastRead);

}  // namespace orvex::platform
