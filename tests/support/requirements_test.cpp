// A check that needs FUSE or root skips where it is missing, and fails
// instead when SMC_REQUIRE_FUSE=1 says it must run.
#include "requirements.h"
#include "case_name.h"
#include "stand_in_fixture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace orvex::test;

namespace {

struct RequirementCase {
    const char *name;
    // No value means the variable is unset, which is a different case from one set to the empty
    // string.
    std::optional<std::string> variable;
    bool met;
    std::string outcome;  // "ran", "skipped: ..." or "failed: ..."
};

// Gives GoogleTest the row's name to print in place of the struct's bytes.
void PrintTo(const RequirementCase &c, std::ostream *os) { *os << c.name; }

// What a test body guarded by REQUIRE_OR_SKIP did.
std::string outcomeOf(bool met) {
    ::testing::TestPartResultArray results;
    // Set only after the macro, so it shows whether the guarded body went on.
    bool ran = false;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        // The macro returns from the function it stands in, and its fatal failure needs one
        // returning void. The lambda takes that return, so the results can still be examined
        // below.
        [&] {
            REQUIRE_OR_SKIP(met, "needs "
                                     << "FUSE");
            ran = true;
        }();
    }
    // A met requirement records nothing, which gives "ran, results 0".
    if (results.size() != 1)
        return (ran ? "ran" : "stopped") + std::string(", results ") + std::to_string(results.size());
    const auto &result = results.GetTestPartResult(0);
    std::string kind = result.skipped() ? "skipped" : result.fatally_failed() ? "failed" : "other";
    // "and ran" would expose a macro that reported the missing need but let the body continue.
    return kind + (ran ? " and ran" : "") + ": " + result.message();
}

class RequireOrSkip : public ::testing::TestWithParam<RequirementCase> {};

TEST_P(RequireOrSkip, SkipsOrFailsAsTheVariableSays) {
    // Set before the macro reads it and restored after the case, so the setting the whole suite
    // runs under doesn't change the outcome.
    ScopedEnv variable("SMC_REQUIRE_FUSE", GetParam().variable);
    EXPECT_EQ(outcomeOf(GetParam().met), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequireOrSkip,
                         ::testing::Values(RequirementCase{"MetRuns", std::nullopt, true, "ran, results 0"},
                                           RequirementCase{"MetRunsWhenRequired", "1", true, "ran, results 0"},
                                           RequirementCase{"MissingSkips", std::nullopt, false, "skipped: needs FUSE"},
                                           RequirementCase{
                                               "MissingFailsWhenRequired", "1", false,
                                               "failed: Failed\nneeds FUSE (SMC_REQUIRE_FUSE=1: this must run)"},
                                           RequirementCase{"ZeroIsNotRequired", "0", false, "skipped: needs FUSE"},
                                           RequirementCase{"EmptyIsNotRequired", "", false, "skipped: needs FUSE"}),
                         caseName);

}  // namespace
