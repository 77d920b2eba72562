/*
 * Passes both calls on to the files library, setting only the mode a new file gets.
 */
#include "textfile.h"

#include "atomic_replace.h"

namespace orvex::monitor {

std::string checkReplaceable(const std::string &path) { return files::checkReplaceable(path); }

std::string replaceFile(const std::string &path, const std::string &text) {
    return files::replaceFile(path, text, {.newFileMode = 0644});
}

}  // namespace orvex::monitor
