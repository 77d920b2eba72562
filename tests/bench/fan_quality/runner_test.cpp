// The runner: decisions at each policy's pause in simulated time, writes
// counted, a resume as its row says, and an hour of trace without sleeping.
#include <gtest/gtest.h>

#include "runner.h"

namespace orvex::fanquality {
namespace {

// The SMC alone: writes nothing.
class SmcAlone : public Policy {
public:
    std::string name() const override { return "the SMC alone"; }
    double nextPause() const override { return 60; }
    void start(SimulatedSmc &) override {}
    void decide(SimulatedSmc &) override {}
    void stop(SimulatedSmc &) override {}
};

// Forces every fan at a fixed speed each decision, and keeps what it saw.
class ForcedAt : public Policy {
public:
    ForcedAt(double rpm, double pause) : rpm_(rpm), pause_(pause) {}
    std::string name() const override { return "forced"; }
    double nextPause() const override { return pause_; }
    void start(SimulatedSmc &smc) override {
        started = smc.now();
        for (int f = 0; f < smc.fanCount(); ++f) smc.writeForced(f, true);
    }
    void decide(SimulatedSmc &smc) override {
        decisions.push_back(smc.now());
        for (int f = 0; f < smc.fanCount(); ++f) smc.writeTarget(f, rpm_);
    }
    void stop(SimulatedSmc &smc) override {
        stopped = smc.now();
        for (int f = 0; f < smc.fanCount(); ++f) smc.writeForced(f, false);
    }

    double started = -1, stopped = -1;
    std::vector<double> decisions;

private:
    double rpm_, pause_;
};

Trace hourTrace(std::optional<Resume> resume = std::nullopt) {
    Trace t;
    t.rows = {{0, 6, 2}, {600, 45, 5}, {3600, 6, 2}};
    t.resume = resume;
    return t;
}

TEST(FanQualityRunner, DecidesAtEachPauseAndCountsTheWrites) {
    const Machine &m = *machineById("macbookpro-2fan");
    ForcedAt policy(4000, 2.5);
    const RunRecord r = runPolicy(policy, m, hourTrace());
    EXPECT_DOUBLE_EQ(policy.started, 0);
    EXPECT_NEAR(policy.stopped, 3600, 1e-6);
    ASSERT_EQ(policy.decisions.size(), 1439u);  // 2.5, 5, ..., 3597.5
    for (size_t n = 0; n < policy.decisions.size(); ++n) {
        EXPECT_NEAR(policy.decisions[n], 2.5 * static_cast<double>(n + 1), 1e-6);
    }
    EXPECT_EQ(r.writes, 2 + 2 * 1439 + 2);
    ASSERT_EQ(r.time.size(), 36001u);
    EXPECT_NEAR(r.fans[0][20000], 4000, 1e-6);
    EXPECT_NEAR(r.fans[1][20000], 4000, 1e-6);
}

TEST(FanQualityRunner, APauseBelowOneStepIsOneStep) {
    ForcedAt policy(3000, 0);
    runPolicy(policy, *machineById("macmini-2018"), hourTrace());
    EXPECT_EQ(policy.decisions.size(), 35999u);
}

TEST(FanQualityRunner, AResumeJumpsThePolicysClockAndSettlesTheMachine) {
    const Machine &m = *machineById("macbookpro-2fan");
    ForcedAt policy(5000, 10);
    const RunRecord r = runPolicy(policy, m, hourTrace(Resume{1200, false, 0}));
    ASSERT_TRUE(r.resumeAt.has_value());
    // The decision due at 1200 s comes at the resume, on the jumped clock.
    const auto after =
        std::find_if(policy.decisions.begin(), policy.decisions.end(), [&](double t) { return t > 1200 + 1e-6; });
    ASSERT_NE(after, policy.decisions.end());
    EXPECT_NEAR(*after, 1200 + kResumeSettleSeconds, 1e-6);
    // Forced before; automatic again from the resume: the fans follow the
    // SMC's own curve exactly as with nothing written, and the policy's
    // target writes do not force them back.
    EXPECT_NEAR(r.fans[0][11990], 5000, 1e-6);
    SmcAlone alone;
    const RunRecord reference = runPolicy(alone, m, hourTrace(Resume{1200, false, 0}));
    for (size_t i = 12000; i < r.time.size(); i += 100) {
        ASSERT_DOUBLE_EQ(r.fans[0][i], reference.fans[0][i]) << r.time[i];
        ASSERT_DOUBLE_EQ(r.hottest[i], reference.hottest[i]) << r.time[i];
    }
    EXPECT_NE(r.fans[0][12000], 5000);
}

TEST(FanQualityRunner, TheSmcAloneWritesNothing) {
    SmcAlone policy;
    const RunRecord r = runPolicy(policy, *machineById("macbookpro-t2"), hourTrace());
    EXPECT_EQ(r.writes, 0);
    EXPECT_GT(r.fans[0].back(), 0);
}

}  // namespace
}  // namespace orvex::fanquality
