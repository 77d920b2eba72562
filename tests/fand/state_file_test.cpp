// The state file: each fan's original minimum and how it was set, written
// whole and read back, and refused when it is not what it was written as.
#include "state_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "fan_key_name.h"
#include "scratch_folder.h"
#include "stand_in_fixture.h"

using namespace orvex::fand;

namespace {

FanRecord record(int index, Method method, const char *type, std::string bytes, ForcedBy forcedBy) {
    FanRecord fan;
    fan.index = index;
    fan.method = method;
    std::memcpy(fan.minimum.key, orvex::smc::fanKeyName(index, "Mn").text, 4);  // fans 0 to 9
    fan.minimum.key[4] = '\0';
    std::memcpy(fan.minimum.type, type, 5);
    fan.minimum.size = static_cast<uint32_t>(bytes.size());
    std::memcpy(fan.minimum.bytes, bytes.data(), bytes.size());
    fan.forcedBy = forcedBy;
    return fan;
}

bool same(const FanRecord &a, const FanRecord &b) {
    return a.index == b.index && a.method == b.method && a.forcedBy == b.forcedBy &&
           std::memcmp(&a.minimum, &b.minimum, sizeof a.minimum) == 0;
}

class StateFile : public orvex::test::ScratchFolder {};

}  // namespace

TEST_F(StateFile, WrittenAndReadBackWithTheFolderMadeClosed) {
    const std::vector<FanRecord> fans{
        record(0, Method::minimum, "fpe2", std::string("\x21\xc0", 2), ForcedBy::sharedBits),
        record(1, Method::target, "flt ", std::string("\x00\x00\xc8\x44", 4), ForcedBy::ownKey),
        record(9, Method::minimum, "fpe2", std::string("\x00\x00", 2), ForcedBy::none),
    };
    const std::string path = (dir_ / "run" / "fand.state").string();
    ASSERT_EQ(saveState(path, fans), "");
    struct stat folder {
    }, file{};
    ASSERT_EQ(::stat((dir_ / "run").c_str(), &folder), 0);
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_NE(orvex::test::readFile(path).find("fan 1 target F1Mn \"flt \" 0000c844 forced-by own-key\n"),
              std::string::npos);

    LoadedState loaded = loadState(path);
    EXPECT_TRUE(loaded.exists);
    EXPECT_EQ(loaded.error, "");
    ASSERT_EQ(loaded.fans.size(), fans.size());
    for (size_t i = 0; i < fans.size(); ++i) EXPECT_TRUE(same(loaded.fans[i], fans[i])) << i;

    EXPECT_EQ(removeState(path), "");
    EXPECT_FALSE(loadState(path).exists);
    EXPECT_EQ(removeState(path), "");  // already gone: no failure
}

TEST_F(StateFile, ALineThatIsNoFanRecordIsRefused) {
    const std::string good = "fan 0 minimum F0Mn \"fpe2\" 21c0 forced-by none";
    const std::string cases[] = {
        "fan 0 minimum F1Mn \"fpe2\" 21c0 forced-by none",  // another fan's key
        "fan 0 fastest F0Mn \"fpe2\" 21c0 forced-by none",
        "fan 0 minimum F0Mn \"fpe2\" 21c forced-by none",  // half a byte
        "fan 0 minimum F0Mn \"fpe2\" 21cg forced-by none",
        "fan 0 minimum F0Mn \"fpe2 21c0 forced-by none",  // unclosed quote
        "fan 0 minimum F0Mn \"fpe2\" 21c0 forced-by magic",
        "fan 0 minimum F0Mn \"fpe2\" 21c0",
        "fan 12 minimum F12Mn \"fpe2\" 21c0 forced-by none",
        "fan 0 minimum F0Mn \"fp" + std::string(2, '\0') + "\" 21c0 forced-by none",  // types it cannot write back
        "fan 0 minimum F0Mn fpe\" 21c0 forced-by none",
    };
    std::string error;
    ASSERT_TRUE(parseState("# header\n" + good + "\n", error)) << error;
    for (const std::string &line : cases) {
        EXPECT_FALSE(parseState("# header\n" + good + "\n" + line + "\n", error)) << line;
        EXPECT_EQ(error, "line 3 is not a fan record") << line;
    }
    orvex::test::writeFile(dir_ / "bad.state", cases[0] + "\n");
    LoadedState loaded = loadState((dir_ / "bad.state").string());
    EXPECT_TRUE(loaded.exists);
    EXPECT_EQ(loaded.error, "state file " + (dir_ / "bad.state").string() + ": line 1 is not a fan record");
}
