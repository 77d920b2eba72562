/*
 * Makes a uniquely named folder for each test object and deletes it with the object.
 */
#include "scratch_folder.h"

#include <stdlib.h>

#include <algorithm>

namespace orvex::test {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
    // mkdtemp writes the chosen name over the six X's, so it needs a string it may change.
    std::string pattern = (fs::temp_directory_path() / "smc-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // Without the owner's rights the folder couldn't be emptied. Errors go into `ec`, as a
    // destructor must not throw.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
}

std::vector<std::string> ScratchFolder::namesIn(const fs::path &folder) const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder.empty() ? dir_ : folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace orvex::test
