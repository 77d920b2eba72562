// Long expected outputs kept as files beside the tests (such as
// tests/cli/expected/, tests/host/shipped_output/) and compared byte for
// byte. To refresh them after a deliberate change, run the tests that read
// them with SMC_REFRESH_GOLDEN=1, as in
//     SMC_REFRESH_GOLDEN=1 ctest --test-dir build -R KeyListing
// each compared file is then written instead of compared, and the change
// shows in `git diff` for review.
#pragma once

#include <filesystem>
#include <string>

namespace orvex::test {

// Adds a failure unless `actual` is the golden file's text (or, with
// SMC_REFRESH_GOLDEN=1, writes it there).
void expectGolden(const std::filesystem::path &golden, const std::string &actual);

}  // namespace orvex::test
