// smc-fand's shipped default on the two field reports, as the comparison
// runs them: the machine each names, from the resume on.
#include <gtest/gtest.h>

#include <string>

#include "comparison.h"
#include "policy.h"
#include "runner.h"

namespace orvex::fanquality {
namespace {

Measures shippedDefaultOn(const std::string &file) {
    for (const TracePlan &plan : tracePlans()) {
        if (file != plan.file) continue;
        TraceParse parsed = readTrace(std::string(SHIPPED_TRACES) + "/" + plan.file);
        EXPECT_EQ(parsed.error, "");
        const Machine *machine = machineById(plan.machine);
        EXPECT_NE(machine, nullptr) << plan.machine;
        for (auto &policy : comparedPolicies())
            if (policy->name().starts_with("smc-fand, shipped default") && machine && parsed.error.empty())
                return measure(runPolicy(*policy, *machine, parsed.trace), parsed.trace, plan.escape);
    }
    ADD_FAILURE() << "no plan or no shipped default for " << file;
    return {};
}

// Left in automatic mode under a sustained load at 91-96 °C: the raised
// minimum brings it below 85 °C within two minutes of the resume.
TEST(FieldReports, TheShippedDefaultEscapesTheSustainedLoadInAutomaticMode) {
    const Measures measures = shippedDefaultOn("field-sustained-automatic.csv");
    ASSERT_TRUE(measures.escapedAfter.has_value());
    EXPECT_LE(*measures.escapedAfter, 120.0);
}

// Every fan left forced at 3,600 rpm while idle after a resume: method
// minimum finds the fans forced, puts them in automatic and, the sleep seen,
// writes the curve's speed (the minimum) at once, so every fan is back to
// its minimum within a minute of the resume.
TEST(FieldReports, TheShippedDefaultEscapesTheFansLeftForcedHighWhileIdle) {
    const Measures measures = shippedDefaultOn("field-idle-forced-high.csv");
    ASSERT_TRUE(measures.escapedAfter.has_value());
    EXPECT_LE(*measures.escapedAfter, 60.0);
}

}  // namespace
}  // namespace orvex::fanquality
