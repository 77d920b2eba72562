/*
 * Forwards each textfile operation to the atomic replacement functions, adding only the mode,
 * 0644, that a new file gets.
 */
#include "textfile.h"

#include "atomic_replace.h"

namespace orvex::files {

std::string checkTextfile(const std::string &path) { return checkReplaceable(path); }

std::string replaceTextfile(const std::string &path, const std::string &text) {
    return replaceFile(path, text, {.newFileMode = 0644});
}

std::string removeTextfile(const std::string &path) { return removeFile(path); }

}  // namespace orvex::files
