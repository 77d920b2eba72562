// Finding a key on the driver's table costs at most ceil(log2 n) + 1
// selections the first time on a connection and none after, counted by the
// fake as writes to key_at_index.
#include "emulated_smc_fixture.h"
#include "fake_mount.h"
#include "profile.h"
#include "smc.h"
#include "smc_transcript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace orvex::test;

namespace {

class LookupCost : public FakeDeviceTest {
protected:
    void SetUp() override {
        std::string text = readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt");
        std::string error;
        ASSERT_TRUE(orvex::platform::parseProfile(text, "laptop", laptop_, error)) << error;
        useProfile(text);
        MOUNT_FAKE();
        bound_ = static_cast<unsigned>(std::ceil(std::log2(laptop_.keys.size()))) + 1;
    }
    orvex::platform::Profile laptop_;
    unsigned bound_ = 0;
};

TEST_F(LookupCost, EveryKeyAndSomeAbsentOnesWithinTheBoundThenFree) {
    std::vector<std::pair<std::string, bool>> keys = {
        {"AAAA", false}, {"ZZZZ", false}, {"TC0A", false}, {"F0Zz", false}, {"#AAA", false}};
    for (const auto &k : laptop_.keys) keys.emplace_back(orvex::platform::escapeCode(k.code), true);
    ScopedEnv device("SMC_DEVICE", sysfsDevice());
    for (const auto &[key, present] : keys) {
        io_connect_t h = 0;
        ASSERT_EQ(SMCOpen(&h), 0);
        SMCValue v;
        fake_->resetOps();
        ASSERT_EQ(SMCReadKey2(key.c_str(), &v, h), KERN_SUCCESS) << key;
        EXPECT_LE(fake_->selections(), bound_) << key;
        EXPECT_LE(fake_->ops()["read key_at_index_name"], bound_) << key;
        fake_->resetOps();
        ASSERT_EQ(SMCReadKey2(key.c_str(), &v, h), KERN_SUCCESS) << key;
        EXPECT_EQ(fake_->selections(), 0u) << key;
        EXPECT_EQ(fake_->ops()["read key_at_index_name"], 0u) << key;
        EXPECT_EQ(fake_->ops()["read key_at_index_data"], present ? 1u : 0u) << key;
        SMCClose(h);
    }
}

TEST_F(LookupCost, WalkingTheTableSelectsEachIndexOnce) {
    fake_->resetOps();
    std::string walk = onFake([] { return onConnection(walkTranscript); });
    EXPECT_NE(walk.find("index 56 status=e00002c2"), std::string::npos) << walk;
    EXPECT_LE(fake_->selections(), laptop_.keys.size());
    EXPECT_EQ(fake_->ops()["read key_at_index_name"], laptop_.keys.size());
}

}  // namespace
