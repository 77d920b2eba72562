// Long expected outputs kept as files beside the tests and compared byte for
// byte. To refresh them after a deliberate change, run the test with
// SMC_REFRESH_GOLDEN=1: each compared file is then written instead, and the
// change shows in `git diff`.
#pragma once

#include <filesystem>
#include <string>

namespace orvex::test {

// Adds a failure unless `actual` is the golden file's text (or, with
// SMC_REFRESH_GOLDEN=1, writes it there).
void expectGolden(const std::filesystem::path &golden, const std::string &actual);

}  // namespace orvex::test
