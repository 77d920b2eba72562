// smc-fand's decisions on a simulated Mac: the same as FanControl's for the
// same readings, the 50 rpm rule as writes skipped, the hand-back, method
// target's forced mode, the plan for every fan fitted by the daemon's own
// functions, a plan the machine cannot carry out, and the policies compared.
#include "smc_fand.h"

#include <gtest/gtest.h>

#include <optional>

#include "machine_plan.h"
#include "recording_smc.h"

using namespace orvex::fanquality;
namespace fand = orvex::fand;

namespace {

using Writes = std::vector<std::string>;

fand::Plan planOf(const std::string &text) {
    fand::ParsedConfig parsed = fand::parseConfig(text, "test.toml");
    EXPECT_TRUE(parsed.plan) << parsed.error;
    return parsed.plan.value_or(fand::Plan{});
}

constexpr const char *kOneFan = R"(interval = 3
method = "minimum"
[[fan]]
index = 0
sensors = ["TC0P", "TC0D"]
curve = [[50, 0], [80, 100]]
hysteresis = 3
)";

}  // namespace

// 2000..5000 rpm: 100 rpm per degree from 50 °C.
TEST(SmcFand, DecidesAsFanControlAndWritesTheMinimum) {
    const fand::Plan plan = planOf(kOneFan);
    RecordingSmc smc({{2000, 5000}}, {{"TC0P", 40}, {"TC0D", 40}, {"TG0P", 99}});
    SmcFand policy("one fan", plan, {});
    policy.start(smc);
    EXPECT_EQ(smc.take(), Writes{});
    EXPECT_EQ(policy.nextPause(), 0);  // the first decision at start

    fand::FanControl reference(plan.fans[0], 2000, 5000, plan.interval);
    const struct {
        double tc0p, tc0d;
        Writes writes;
    } steps[] = {
        {60, 55, {"F0Mn=3000"}},
        {60.4, 55, {}},             // 40 rpm from the last written: skipped
        {60, 62, {"F0Mn=3200"}},    // the other sensor is hotter
        {61, 55, {}},               // falling within the hysteresis
        {58, 55, {"F0Mn=3100"}},    // held 3 °C above
        {57.5, 55, {"F0Mn=3050"}},  // exactly 50 rpm: written
        {79, 55, {"F0Mn=3320"}},    // toward 4900 at the default 90 rpm/s: 270 a decision
        {0, 131, {}},               // no usable reading
        {0, 131, {}},
        {0, 131, {"F0Mn=2000"}},  // the third: handed back, Mn0 as read at start
        {60, 55, {"F0Mn=3000"}},  // taken up again
    };
    int n = 0;
    for (const auto &step : steps) {
        smc.set("TC0P", step.tc0p);
        smc.set("TC0D", step.tc0d);
        policy.decide(smc);
        const Writes writes = smc.take();
        EXPECT_EQ(writes, step.writes) << "step " << ++n;
        EXPECT_EQ(policy.nextPause(), 3) << "step " << n;

        const fand::Decision decision = reference.decide({{"TC0P", step.tc0p}, {"TC0D", step.tc0d}});
        Writes decided;
        if (decision.kind == fand::Decision::Kind::set) decided = {"F0Mn=" + std::to_string(decision.rpm)};
        if (decision.kind == fand::Decision::Kind::handBack) decided = {"F0Mn=2000"};
        if (decision.kind == fand::Decision::Kind::set) reference.wrote(decision.rpm);
        EXPECT_EQ(writes, decided) << "step " << n;
    }
    policy.stop(smc);
    EXPECT_EQ(smc.take(), Writes{"F0Mn=2000"});
}

// Method minimum as the daemon runs it: fan 1, forced at start, is put in
// automatic after the first decision and forced again at the stop; fan 0,
// found forced later (a resume), is put in automatic and left so.
TEST(SmcFand, MethodMinimumPutsAFanFoundForcedInAutomaticAndGivesBackItsMode) {
    const fand::Plan plan = planOf("[every_fan]\ncurve = [[50, 0], [80, 100]]\n");
    RecordingSmc smc({{2000, 5000}, {1800, 4800}}, {{"TC0P", 65}});
    smc.force(1, true);
    SmcFand policy("every fan", plan, {"TC0P"});
    policy.start(smc);
    policy.decide(smc);
    EXPECT_EQ(smc.take(), (Writes{"F0Mn=3500", "F1Mn=3300", "F1Md=0"}));
    policy.decide(smc);
    EXPECT_EQ(smc.take(), Writes{});
    smc.force(0, true);
    policy.decide(smc);
    EXPECT_EQ(smc.take(), Writes{"F0Md=0"});
    policy.stop(smc);
    EXPECT_EQ(smc.take(), (Writes{"F0Mn=2000", "F1Md=1", "F1Mn=1800"}));
}

// The daemon's sleep test on simulated time: a decision more than two
// intervals after the last writes the curve's speed at once; one on time
// moves at the rate (180 rpm a 2 s decision).
TEST(SmcFand, AfterASleepTheCurvesSpeedIsWrittenAtOnce) {
    const fand::Plan plan = planOf("[every_fan]\ncurve = [[50, 0], [80, 100]]\n");
    RecordingSmc smc({{2000, 5000}}, {{"TC0P", 50}});
    SmcFand policy("every fan", plan, {"TC0P"});
    policy.start(smc);
    policy.decide(smc);
    EXPECT_EQ(smc.take(), Writes{"F0Mn=2000"});
    smc.set("TC0P", 79);
    smc.advance(2);
    policy.decide(smc);
    EXPECT_EQ(smc.take(), Writes{"F0Mn=2180"});
    smc.advance(4);  // two intervals: no sleep
    policy.decide(smc);
    EXPECT_EQ(smc.take(), Writes{"F0Mn=2360"});
    smc.advance(1800);
    policy.decide(smc);
    EXPECT_EQ(smc.take(), Writes{"F0Mn=4900"});
}

// Every fan with the catalog keys the machine has (TC0p left out for its
// kin TC0P), method target: forced on before the first target, then
// targets only; at the stop forced off and the minimum as it was.
TEST(SmcFand, EveryFanByTargetForcedOnceAndGivenBack) {
    const fand::Plan plan = planOf("method = \"target\"\n[every_fan]\ncurve = [[50, 0], [80, 100]]\n");
    RecordingSmc smc({{2000, 5000}, {1800, 4800}}, {{"TC0P", 65}, {"TC0p", 65}, {"TG0D", 40}, {"TA0P", 99}});
    SmcFand policy("every fan", plan, {"TC0P", "TC0p", "TC0D", "TG0D"});
    policy.start(smc);
    ASSERT_EQ(policy.refusal(), "");
    ASSERT_EQ(policy.fitted().fans.size(), 2u);
    EXPECT_EQ(policy.fitted().fans[1].sensors, (std::vector<std::string>{"TC0P", "TG0D"}));

    policy.decide(smc);
    EXPECT_EQ(smc.take(), (Writes{"F0Md=1", "F0Tg=3500", "F1Md=1", "F1Tg=3300"}));
    EXPECT_EQ(policy.nextPause(), 2);
    policy.decide(smc);
    EXPECT_EQ(smc.take(), Writes{});
    smc.set("TC0P", 71);
    policy.decide(smc);
    EXPECT_EQ(smc.take(), (Writes{"F0Tg=3680", "F1Tg=3480"}));  // toward 4100 and 3900, 180 rpm a decision
    policy.stop(smc);
    EXPECT_EQ(smc.take(), (Writes{"F0Md=0", "F0Mn=2000", "F1Md=0", "F1Mn=1800"}));
}

// The example names two fans: on a one-fan machine the daemon would not
// start, so nothing is written.
TEST(SmcFand, APlanTheMachineCannotCarryOutWritesNothing) {
    fand::ParsedConfig parsed = fand::readConfig(EXAMPLE_FAND_CONFIG);
    ASSERT_TRUE(parsed.plan) << parsed.error;
    RecordingSmc smc({{1700, 4922}}, {{"TC0P", 90}});
    SmcFand policy("example", *parsed.plan, {});
    policy.start(smc);
    EXPECT_NE(policy.refusal().find("no fan 1"), std::string::npos) << policy.refusal();
    policy.decide(smc);
    policy.stop(smc);
    EXPECT_EQ(smc.take(), Writes{});
}

TEST(ComparedPolicies, InTheOrderTheResultsListThem) {
    std::vector<std::string> names;
    for (const auto &policy : comparedPolicies()) names.push_back(policy->name());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "the SMC alone",
                         "smc-fand, shipped default (every fan, priority-1 sensors, minimum method)",
                         "smc-fand, example configuration (fans 0 and 1, own sensors and curves, minimum method)",
                         "stepped quadratic curves with direction hysteresis, forced",
                         "5 s moving average, linear curve, forced",
                         "5 s moving average, cubic curve, forced",
                         "5 s moving average, logarithmic curve, forced",
                         "floor raised from the hottest of three sources, minimum method",
                     }));
    EXPECT_TRUE(names.at(kShippedDefault).starts_with("smc-fand, shipped default")) << names.at(kShippedDefault);
}

// The shipped default on a two-fan machine: every fan from the catalog's
// priority-1 keys, at its interval; TC0P at 65 °C is 73.5% of the way up
// the default curve.
TEST(ComparedPolicies, TheShippedDefaultControlsEveryFan) {
    std::vector<std::unique_ptr<Policy>> policies = comparedPolicies();
    RecordingSmc smc({{2000, 5000}, {1800, 4800}}, {{"TC0P", 65}, {"TA0P", 99}});
    Policy &shipped = *policies.at(1);
    shipped.start(smc);
    shipped.decide(smc);
    EXPECT_EQ(smc.take(), (Writes{"F0Mn=4206", "F1Mn=4006"}));
    EXPECT_EQ(shipped.nextPause(), 2);
}
