// The state file: each fan's original minimum and how it was set (and for
// method target its target and mode, for method minimum the mode of a fan
// found forced), written whole and read back, a file
// of the older form still read, and refused when it is not what it was
// written as.
#include "state_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "fan_key_name.h"
#include "followable_link.h"
#include "planted_link.h"
#include "requirements.h"
#include "scratch_folder.h"
#include "stand_in_fixture.h"
#include "switch_user.h"

using namespace orvex::fand;

namespace {

// Builds the expected record by hand, with the key derived from the index: index 0 with the bytes
// 21 c0 gives F0Mn and size 2. Neither target nor mode is set here, so the result stands for a
// record of the short form; withTargetAndMode adds them.
FanRecord record(int index, Method method, const char *type, std::string bytes, ForcedBy forcedBy) {
    FanRecord fan;
    fan.index = index;
    fan.method = method;
    std::memcpy(fan.minimum.key, orvex::smc::fanKeyName(index, "Mn").text, 4);  // fans 0 to 9
    fan.minimum.key[4] = '\0';
    // Five bytes are four characters and the terminator, so a type must be exactly four characters
    // long: "flt " keeps its trailing space.
    std::memcpy(fan.minimum.type, type, 5);
    fan.minimum.size = static_cast<uint32_t>(bytes.size());
    std::memcpy(fan.minimum.bytes, bytes.data(), bytes.size());
    fan.forcedBy = forcedBy;
    return fan;
}

// Zeroed before it is filled, because sameValue also compares what lies past the terminators and
// past size.
SMCValue value(const char *key, const char *type, const std::string &bytes) {
    SMCValue v{};
    std::memcpy(v.key, key, 5);
    std::memcpy(v.type, type, 5);
    v.size = static_cast<uint32_t>(bytes.size());
    std::memcpy(v.bytes, bytes.data(), bytes.size());
    return v;
}

// Works on its own copy of the fan. An empty SMCValue{} means that part was not recorded, as for
// method minimum, which has a mode but no target.
FanRecord withTargetAndMode(FanRecord fan, SMCValue target, SMCValue mode) {
    fan.target = target;
    fan.mode = mode;
    return fan;
}

// Compares the whole struct and not just the first size bytes, so a value read back must also have
// its unused bytes as value() leaves them.
bool sameValue(const SMCValue &a, const SMCValue &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A field added to FanRecord must be compared here too, or the round trip would pass while losing
// it.
bool same(const FanRecord &a, const FanRecord &b) {
    return a.index == b.index && a.method == b.method && a.forcedBy == b.forcedBy && sameValue(a.minimum, b.minimum) &&
           sameValue(a.target, b.target) && sameValue(a.mode, b.mode);
}

class StateFile : public orvex::test::ScratchFolder {};

}  // namespace

TEST_F(StateFile, WrittenAndReadBackWithTheFolderMadeClosed) {
    // The strings are given their length because most hold zero bytes: made from the literal
    // alone, "\x00\x00\xc8\x44" would end at once and give size 0 instead of 4. The records cover
    // the short form, target with mode, and mode alone. Fan 9 stands before fan 2, so the order
    // written must be the order read.
    const std::vector<FanRecord> fans{
        record(0, Method::minimum, "fpe2", std::string("\x21\xc0", 2), ForcedBy::sharedBits),
        record(1, Method::target, "flt ", std::string("\x00\x00\xc8\x44", 4), ForcedBy::ownKey),
        record(9, Method::minimum, "fpe2", std::string("\x00\x00", 2), ForcedBy::none),
        withTargetAndMode(record(2, Method::target, "flt ", std::string("\x00\x00\xc8\x44", 4), ForcedBy::ownKey),
                          value("F2Tg", "flt ", std::string("\x00\x00\x16\x45", 4)),
                          value("F2Md", "ui8 ", std::string("\x01", 1))),
        withTargetAndMode(record(3, Method::target, "fpe2", std::string("\x21\xc0", 2), ForcedBy::sharedBits),
                          value("F3Tg", "fpe2", std::string("\x40\xf8", 2)),
                          value("FS! ", "ui16", std::string("\x00\x08", 2))),
        withTargetAndMode(record(4, Method::minimum, "flt ", std::string("\x00\x00\xc8\x44", 4), ForcedBy::ownKey),
                          SMCValue{}, value("F4Md", "ui8 ", std::string("\x01", 1))),
        withTargetAndMode(record(5, Method::minimum, "fpe2", std::string("\x21\xc0", 2), ForcedBy::sharedBits),
                          SMCValue{}, value("FS! ", "ui16", std::string("\x00\x20", 2))),
    };
    // The folder "run" is not there yet: saveState has to make it, with the mode checked below.
    const std::string path = (dir_ / "run" / "fand.state").string();
    ASSERT_EQ(saveState(path, fans), "");
    struct stat folder {
    }, file{};
    ASSERT_EQ(::stat((dir_ / "run").c_str(), &folder), 0);
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    // The mask drops the file type bits and leaves the permissions: the owner alone may enter the
    // folder or read the file.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    // The text is checked as well as the round trip, which would still pass if writer and reader
    // changed the form together.
    const std::string text = orvex::test::readFile(path);
    // The newline in the searched text matters: it shows that nothing follows forced-by when no
    // target or mode was recorded. Bytes are written in memory order, so 00 00 c8 44 becomes
    // 0000c844.
    EXPECT_NE(text.find("fan 1 target F1Mn \"flt \" 0000c844 forced-by own-key\n"), std::string::npos);
    EXPECT_NE(text.find("fan 3 target F3Mn \"fpe2\" 21c0 forced-by shared-bits target F3Tg \"fpe2\" 40f8 mode \"FS! \" "
                        "\"ui16\" 0008\n"),
              std::string::npos)
        << text;
    // An empty target is left out altogether, so the mode comes straight after forced-by.
    EXPECT_NE(text.find("fan 4 minimum F4Mn \"flt \" 0000c844 forced-by own-key mode \"F4Md\" \"ui8 \" 01\n"),
              std::string::npos)
        << text;

    LoadedState loaded = loadState(path);
    EXPECT_TRUE(loaded.exists);
    EXPECT_EQ(loaded.error, "");
    ASSERT_EQ(loaded.fans.size(), fans.size());
    for (size_t i = 0; i < fans.size(); ++i) EXPECT_TRUE(same(loaded.fans[i], fans[i])) << i;

    EXPECT_EQ(removeState(path), "");
    EXPECT_FALSE(loadState(path).exists);
    EXPECT_EQ(removeState(path), "");  // already gone: no failure
}

// A file the version before target and mode were recorded wrote: its
// records read as they were, with neither.
TEST_F(StateFile, AFileOfTheOlderFormIsReadAsItWas) {
    std::string error;
    auto fans = parseState(
        "# smc-fand: the fans as they were before it set them; smc-fand --restore gives them back\n"
        "fan 0 target F0Mn \"fpe2\" 21c0 forced-by shared-bits\n"
        "fan 1 minimum F1Mn \"fpe2\" 1f40 forced-by shared-bits\n",
        error);
    ASSERT_TRUE(fans) << error;
    ASSERT_EQ(fans->size(), 2u);
    // A target record without target and mode is accepted, and same() also checks that both come
    // back empty.
    EXPECT_TRUE(same((*fans)[0], record(0, Method::target, "fpe2", std::string("\x21\xc0", 2), ForcedBy::sharedBits)));
    EXPECT_TRUE(same((*fans)[1], record(1, Method::minimum, "fpe2", std::string("\x1f\x40", 2), ForcedBy::sharedBits)));
}

TEST_F(StateFile, ALineThatIsNoFanRecordIsRefused) {
    // Both lines are valid by themselves, so a case built from one of them is refused for what was
    // changed or appended.
    const std::string good = "fan 0 minimum F0Mn \"fpe2\" 21c0 forced-by none";
    const std::string target = "fan 1 target F1Mn \"flt \" 0000c844 forced-by own-key";
    const std::string cases[] = {
        "fan 0 minimum F1Mn \"fpe2\" 21c0 forced-by none",  // another fan's key
        "fan 0 fastest F0Mn \"fpe2\" 21c0 forced-by none",
        "fan 0 minimum F0Mn \"fpe2\" 21c forced-by none",  // half a byte
        "fan 0 minimum F0Mn \"fpe2\" 21cg forced-by none",
        "fan 0 minimum F0Mn \"fpe2 21c0 forced-by none",  // unclosed quote
        "fan 0 minimum F0Mn \"fpe2\" 21c0 forced-by magic",
        "fan 0 minimum F0Mn \"fpe2\" 21c0",
        "fan 12 minimum F12Mn \"fpe2\" 21c0 forced-by none",
        // The target and mode of method target, in that order, with their own fan's keys.
        target + " target F1Tg \"flt \" 00001645",
        target + " target F0Tg \"flt \" 00001645 mode \"F1Md\" \"ui8 \" 01",
        target + " target F1Tg \"flt \" 00001645 mode \"F0Md\" \"ui8 \" 01",
        target + " target F1Tg \"flt \" 00001645 mode \"FS! \" \"ui16\" 0001",  // not its own key
        target + " target F1Tg \"flt \" 00001645 mode \"F1Md\" \"ui8 \" 0x",
        target + " mode \"F1Md\" \"ui8 \" 01 target F1Tg \"flt \" 00001645",
        "fan 1 minimum F1Mn \"flt \" 0000c844 forced-by own-key target F1Tg \"flt \" 00001645 mode \"F1Md\" \"ui8 \" "
        "01",
        "fan 1 target F1Mn \"flt \" 0000c844 forced-by none target F1Tg \"flt \" 00001645 mode \"F1Md\" \"ui8 \" 01",
        // The mode alone: method minimum's, of its own fan's key, with a forced mode.
        target + " mode \"F1Md\" \"ui8 \" 01",
        "fan 1 minimum F1Mn \"flt \" 0000c844 forced-by none mode \"F1Md\" \"ui8 \" 01",
        "fan 1 minimum F1Mn \"flt \" 0000c844 forced-by own-key mode \"F0Md\" \"ui8 \" 01",
        "fan 1 minimum F1Mn \"flt \" 0000c844 forced-by own-key mode \"FS! \" \"ui16\" 0002",
        "fan 1 minimum F1Mn \"flt \" 0000c844 forced-by own-key target \"F1Md\" \"ui8 \" 01",
        "fan 0 minimum F0Mn \"fp" + std::string(2, '\0') + "\" 21c0 forced-by none",  // types it cannot write back
        "fan 0 minimum F0Mn fpe\" 21c0 forced-by none",
    };
    std::string error;
    // The control: the same header and base lines parse, so the refusals below come from the
    // altered line and not from what surrounds it.
    ASSERT_TRUE(parseState("# header\n" + good + "\n", error)) << error;
    ASSERT_TRUE(parseState("# header\n" + target + " target F1Tg \"flt \" 00001645 mode \"F1Md\" \"ui8 \" 01\n", error))
        << error;
    for (const std::string &line : cases) {
        EXPECT_FALSE(parseState("# header\n" + good + "\n" + line + "\n", error)) << line;
        EXPECT_EQ(error, "line 3 is not a fan record") << line;
    }
    orvex::test::writeFile(dir_ / "bad.state", cases[0] + "\n");
    LoadedState loaded = loadState((dir_ / "bad.state").string());
    EXPECT_TRUE(loaded.exists);
    EXPECT_EQ(loaded.error, "state file " + (dir_ / "bad.state").string() + ": line 1 is not a fan record");
}

// The state file, its folder and its removal go through no link that another
// user planted in a sticky folder open to all: nothing is made, replaced or
// removed where it leads.
TEST_F(StateFile, NoWriteOrRemovalThroughALinkPlantedByAnotherUser) {
    // The links must belong to a user other than the one running the test, which takes root to
    // arrange.
    REQUIRE_ROOT_TO_SWITCH_USER();
    namespace fs = std::filesystem;
    using orvex::files::linkRefusal;
    const fs::path sticky = dir_ / "scratch", elsewhere = dir_ / "elsewhere", kept = elsewhere / "fand.state";
    ASSERT_EQ(orvex::test::makeFolder(sticky, 01777, 0), "");
    ASSERT_EQ(orvex::test::makeFolder(elsewhere, 0700, 0), "");
    orvex::test::writeFile(kept, "kept\n");
    // One link takes the place of the state file itself, the next that of a folder on the way to
    // it.
    ASSERT_EQ(orvex::test::plantLink(kept, sticky / "fand.state", orvex::test::kNobody), "");
    ASSERT_EQ(orvex::test::plantLink(elsewhere, sticky / "run", orvex::test::kNobody), "");
    const std::vector<FanRecord> fans{record(0, Method::minimum, "fpe2", std::string("\x21\xc0", 2), ForcedBy::none)};

    // Three ways to meet a link: as the file itself, above a folder still to be made, and as the
    // folder of an existing file.
    const fs::path file = sticky / "fand.state", made = sticky / "run" / "made" / "fand.state",
                   inFolder = sticky / "run" / "fand.state";
    EXPECT_EQ(saveState(file.string(), fans), "cannot write the state file: " + linkRefusal(file, file));
    // The refusal names the parent folder and not the file, since making the folder is the step
    // that meets the link.
    EXPECT_EQ(saveState(made.string(), fans),
              "cannot write the state file: " + linkRefusal(sticky / "run", made.parent_path()));
    EXPECT_EQ(removeState(inFolder.string()), "cannot remove the state file: " + linkRefusal(sticky / "run", inFolder));
    // The messages alone would not prove that nothing was touched. The content shows that the file
    // was not replaced, and the listing that it was not removed and that no "made" folder or other
    // file was left beside it.
    EXPECT_EQ(orvex::test::readFile(kept), "kept\n");
    EXPECT_EQ(namesIn(elsewhere), std::vector<std::string>{"fand.state"});
}
