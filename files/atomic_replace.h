// Replacing a file whole, so that a reader sees the old or the new contents,
// never a mix, and a power cut leaves one of them, never a truncated file.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace orvex::files {

struct ReplaceOptions {
    mode_t newFileMode = 0644;  // for a file that does not exist yet
    // Refuse unless the caller may write the existing file itself (access(2)
    // with W_OK), as opposed to only its folder.
    bool requireWritableFile = false;
};

// Empty when `path` may be replaced: it is missing or leads (through
// symbolic links that may be followed, link_target.h) to a regular file.
// Else one sentence naming the path.
std::string checkReplaceable(const std::string &path);

// Replaces the file `path` leads to with `text`. Links are followed and stay
// links, but one that another user planted in a sticky folder open to all is
// refused, as is a device, FIFO, socket or folder, before anything is
// written. The text goes to a temporary file beside the target (NAME.tmp-XXXXXX),
// which takes the old file's mode and, where the caller may set them, its
// owner and group, is flushed to disk, and is renamed over the target; the
// folder is flushed after. SIGINT, SIGTERM, SIGHUP and SIGQUIT wait while the
// temporary file exists, so none leaves it behind. Returns an empty string
// on success, else one sentence naming the file; the target is then unchanged.
std::string replaceFile(const std::string &path, std::string_view text, const ReplaceOptions &options = {});

// Removes the regular file `path` leads to, through the links replaceFile
// follows (a link stays, naming nothing until the next replaceFile), and
// flushes its folder. A device, FIFO, socket or folder is refused untouched;
// missing is no error. An empty string, else one sentence naming the file.
std::string removeFile(const std::string &path);

}  // namespace orvex::files
