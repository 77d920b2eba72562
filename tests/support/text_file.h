// A file's whole text, read or written plainly: for checks and fixtures,
// where a missing file reads as "".
#pragma once

#include <filesystem>
#include <string>

namespace orvex::test {

std::string readFile(const std::filesystem::path &path);
void writeFile(const std::filesystem::path &path, const std::string &text);

}  // namespace orvex::test
