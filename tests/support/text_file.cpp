/*
 * Moves whole files to and from strings in binary mode, so line endings stay as they are.
 */
#include "text_file.h"

#include <fstream>
#include <sstream>

namespace orvex::test {

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // An unopened file supplies no characters, so `text` stays empty.
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace orvex::test
