/*
 * Compares a test's output with a stored file, or overwrites the file when the variable is exactly
 * "1".
 */
#include "golden_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "text_file.h"

namespace orvex::test {

void expectGolden(const std::filesystem::path &golden, const std::string &actual) {
    const char *refresh = std::getenv("SMC_REFRESH_GOLDEN");
    if (refresh && std::strcmp(refresh, "1") == 0) {
        writeFile(golden, actual);
        return;
    }
    // ASSERT_TRUE leaves only this function; the calling test goes on after the failure.
    ASSERT_TRUE(std::filesystem::is_regular_file(golden))
        << golden << " is missing; SMC_REFRESH_GOLDEN=1 writes it from this run";
    EXPECT_EQ(readFile(golden), actual) << "differs from " << golden << " (SMC_REFRESH_GOLDEN=1 rewrites it)";
}

}  // namespace orvex::test
