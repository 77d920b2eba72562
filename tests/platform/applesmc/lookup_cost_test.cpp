// What finding and reading a key costs on the driver's table, counted by the
// fake's per-file operations: the first search on a folder takes at most
// floor(log2 n) + 1 name reads, each in its own selection, and reads the
// key's length and type in the turn whose name hits. After that, on every
// connection to the folder, a read is one turn: one selection, one read of
// the bytes and one read of key_at_index to see that the selection held.
#include "code_text.h"
#include "fake_device_fixture.h"
#include "profile.h"
#include "smc.h"
#include "smc_transcript.h"
#include "stand_in_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace orvex::test;

namespace {

using Ops = std::map<std::string, unsigned>;

// The operations that `ops` counted, without the ones that did not happen.
Ops nonZero(Ops ops) {
    std::erase_if(ops, [](const auto &op) { return op.second == 0; });
    return ops;
}

class LookupCost : public FakeDeviceTest {
protected:
    void SetUp() override {
        std::string text = readFile(SMC_PROFILE_DIR "/macbookpro-2fan.txt");
        std::string error;
        ASSERT_TRUE(orvex::platform::parseProfile(text, "laptop", laptop_, error)) << error;
        useProfile(text);
        MOUNT_FAKE();
        probes_ = static_cast<unsigned>(std::floor(std::log2(laptop_.keys.size()))) + 1;
    }
    // The keys of the profile, and some it lacks.
    std::vector<std::pair<std::string, bool>> keys() const {
        std::vector<std::pair<std::string, bool>> keys = {
            {"AAAA", false}, {"ZZZZ", false}, {"TC0A", false}, {"F0Zz", false}, {"#AAA", false}};
        for (const auto &k : laptop_.keys) keys.emplace_back(orvex::smc::escapeCode(k.code), true);
        return keys;
    }
    // The fake's operations for one SMCReadKey2 of `key` on `h`.
    Ops readCost(const std::string &key, io_connect_t h) const {
        SMCValue v;
        fake_->resetOps();
        EXPECT_EQ(SMCReadKey2(key.c_str(), &v, h), KERN_SUCCESS) << key;
        return nonZero(fake_->ops());
    }
    orvex::platform::Profile laptop_;
    unsigned probes_ = 0;
    // One turn on the selection: the whole cost of reading a key already found.
    const Ops kOneTurn = {{"write key_at_index", 1}, {"read key_at_index_data", 1}, {"read key_at_index", 1}};
};

TEST_F(LookupCost, EveryKeyAndSomeAbsentOnesWithinTheBoundThenOneTurn) {
    ScopedEnv device("SMC_DEVICE", sysfsDevice());
    for (const auto &[key, present] : keys()) {
        io_connect_t h = 0;
        ASSERT_EQ(SMCOpen(&h), 0);
        Ops first = readCost(key, h);
        EXPECT_LE(first["read key_at_index_name"], probes_) << key;
        // Each probe a selection, and one more for the bytes.
        EXPECT_EQ(first["write key_at_index"], first["read key_at_index_name"] + present) << key;
        EXPECT_EQ(first["read key_at_index_type"], unsigned(present)) << key;
        EXPECT_EQ(first["read key_at_index_data_length"], unsigned(present)) << key;
        EXPECT_EQ(readCost(key, h), present ? kOneTurn : Ops{}) << key;
        SMCClose(h);
    }
}

TEST_F(LookupCost, ASecondConnectionReadsWhatTheFirstFoundInOneTurn) {
    ScopedEnv device("SMC_DEVICE", sysfsDevice());
    io_connect_t first = 0, second = 0;
    ASSERT_EQ(SMCOpen(&first), 0);
    ASSERT_EQ(SMCOpen(&second), 0);
    for (const auto &[key, present] : keys()) readCost(key, first);
    for (const auto &[key, present] : keys()) EXPECT_EQ(readCost(key, second), present ? kOneTurn : Ops{}) << key;
    // The folder's cache lasts while a connection holds it.
    SMCClose(first);
    EXPECT_EQ(readCost("TC0D", second), kOneTurn);
    SMCClose(second);
    io_connect_t later = 0;
    ASSERT_EQ(SMCOpen(&later), 0);
    EXPECT_GT(readCost("TC0D", later)["read key_at_index_name"], 0u) << "searched again with no connection left";
    SMCClose(later);
}

TEST_F(LookupCost, WalkingTheTableReadsEachNameOnceWithItsInformation) {
    fake_->resetOps();
    std::string walk = onFake([] { return onConnection(walkTranscript); });
    const unsigned n = static_cast<unsigned>(laptop_.keys.size());
    EXPECT_NE(walk.find("index " + std::to_string(n) + " status=e00002c2"), std::string::npos) << walk;
    // Per index: the name with its length and type in one turn (command 8),
    // command 9 from the cache, and the bytes in a second turn (command 5);
    // the key count once, as the connection opens.
    EXPECT_EQ(nonZero(fake_->ops()), (Ops{{"read key_count", 1},
                                          {"write key_at_index", 2 * n},
                                          {"read key_at_index", 2 * n},
                                          {"read key_at_index_name", n},
                                          {"read key_at_index_type", n},
                                          {"read key_at_index_data_length", n},
                                          {"read key_at_index_data", n}}));
}

}  // namespace
