// Fitting a plan to a machine through MachineKeys, as the daemon does on its
// connection and the fan-quality comparison on a simulated Mac.
#include "machine_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace orvex::fand;

namespace {

// Both lambdas capture by value, since they are called after this function's parameters are gone.
MachineKeys machineWith(std::set<std::string> keys, int fans) {
    return {[keys](const std::string &key) { return keys.count(key) > 0; }, [fans]() { return fans; }};
}

// EXPECT rather than ASSERT, as the function returns a value. A text that does not parse fails the
// test and gives an empty plan.
Plan parsed(const std::string &text) {
    ParsedConfig config = parseConfig(text, "fand.toml");
    EXPECT_TRUE(config.plan) << config.error;
    return config.plan.value_or(Plan{});
}

}  // namespace

// TC0p comes first in the catalog list and is on the machine, yet gives way to TC0P, so the order
// of the list does not decide between the two. TCXC is dropped because the machine lacks it. The
// fans kept are 0 and 2: the index stays the SMC's number and is not the place in the plan.
TEST(MachinePlan, EveryFanGetsTheCatalogKeysTheMachineHasWithoutShadowedKin) {
    Plan plan = builtInDefault();
    std::string error;
    // Fan 1 has no minimum: it is passed over.
    fillEveryFan(plan, machineWith({"TC0P", "TC0p", "TC1C", "F0Mn", "F0Mx", "F1Mx", "F2Mn", "F2Mx"}, 3),
                 {"TC0p", "TC0P", "TCXC", "TC1C"}, error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(plan.fans.size(), 2u);
    EXPECT_EQ(plan.fans[0].index, 0);
    EXPECT_EQ(plan.fans[1].index, 2);
    EXPECT_EQ(plan.fans[1].sensors, (std::vector<std::string>{"TC0P", "TC1C"}));
}

// Each row takes away one thing: the fans, the sensors, then the minimum of the only fan.
TEST(MachinePlan, EveryFanRefusedWithoutFansOrSensors) {
    const struct {
        std::set<std::string> keys;
        int fans;
        const char *error;
    } rows[] = {
        {{"TC0P"}, 0, "this machine has no fans to control"},
        {{"F0Mn", "F0Mx"}, 1, "this machine has none of the catalog's priority-1 sensors"},
        {{"TC0P", "F0Mx"}, 1, "no fan of this machine has a minimum and maximum"},
    };
    for (const auto &row : rows) {
        Plan plan = builtInDefault();
        std::string error;
        fillEveryFan(plan, machineWith(row.keys, row.fans), {"TC0P"}, error);
        // Only the start is compared, so the message may go on after it.
        EXPECT_TRUE(error.starts_with(row.error)) << error;
    }
}

// A missing sensor costs a warning and its place in the list while another sensor remains; a
// missing fan is an error. Fans count from 0, so a machine with one fan has no fan 1.
TEST(MachinePlan, FanTablesLoseMissingSensorsAndNeedTheirFans) {
    const std::string fan1 = "[[fan]]\nindex = 1\nsensors = [\"TC0P\", \"TG0D\"]\n";
    Plan plan = parsed(fan1);
    Checked checked = fitToMachine(plan, machineWith({"TC0P", "F1Mn", "F1Mx"}, 2));
    EXPECT_EQ(checked.error, "");
    ASSERT_EQ(checked.warnings.size(), 1u);
    EXPECT_NE(checked.warnings[0].find("this machine has no TG0D"), std::string::npos) << checked.warnings[0];
    EXPECT_EQ(plan.fans[0].sensors, std::vector<std::string>{"TC0P"});

    // Parsed afresh because fitToMachine changes the plan it is given: the first one has already
    // lost TG0D.
    Plan missing = parsed(fan1);
    checked = fitToMachine(missing, machineWith({"TC0P", "F0Mn", "F0Mx"}, 1));
    EXPECT_NE(checked.error.find("the SMC has no fan 1"), std::string::npos) << checked.error;
}
