// The state file checked before it is written back: on an emulated SMC left
// as a killed run left it, --restore gives back the records that make sense
// on the machine, refuses (one line, nothing written) those that do not,
// and keeps for later those the machine cannot take; the daemon starts past
// a kept record and leaves it in the file.
#include <signal.h>

#include <utility>

#include "fand_fixture.h"
#include "stand_in_fixture.h"

using namespace orvex::fand::test;

namespace {

constexpr auto kStopBound = std::chrono::seconds(5);
const std::string kHeader =
    "# smc-fand: the fans as they were before it set them; smc-fand --restore gives them back\n";

using Keys = std::vector<std::pair<const char *, std::string>>;

// The two-fan laptop as a killed run of method minimum left it.
const Keys kRaisedLaptop{{"F0Mn", "40f8"}, {"F1Mn", "2ee0"}};
const std::string kFan0 = "fan 0 minimum F0Mn \"fpe2\" 21c0 forced-by shared-bits\n";
const std::string kFan1 = "fan 1 minimum F1Mn \"fpe2\" 1f40 forced-by shared-bits\n";
const std::string kFan5 = "fan 5 minimum F5Mn \"fpe2\" 21c0 forced-by shared-bits\n";

class StateChecks : public FandTest {
protected:
    void writeState(const std::string &records) const { orvex::test::writeFile(state_, kHeader + records); }
    // `lines` as the daemon says them: each after "smc-fand: ", with {P} for the state file.
    std::string said(const std::string &lines) const {
        std::string text;
        for (size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
            text += "smc-fand: " + lines.substr(start, end - start + 1);
        for (size_t at; (at = text.find("{P}")) != std::string::npos;) text.replace(at, 3, state_.string());
        return text;
    }
};

}  // namespace

TEST_F(StateChecks, RestoreGivesBackWhatFitsRefusesWhatDoesNotAndKeepsWhatTheMachineCannotTake) {
    const struct {
        const char *what, *profile;
        Keys live;            // as the killed run left them
        std::string records;  // in the state file
        int status;
        std::string err;  // as said(): each line after "smc-fand: ", the path as {P}
        Keys after;
        std::string left;  // the records still in the file; "" for no file
    } cases[] = {
        {"in range",
         "macbookpro-2fan.txt",
         kRaisedLaptop,
         kFan0 + kFan1,
         0,
         "restored: 2 fans given back to the SMC from {P}\n",
         {{"F0Mn", "21c0"}, {"F1Mn", "1f40"}},
         ""},
        {"a minimum of 0000",
         "macbookpro-2fan.txt",
         kRaisedLaptop,
         "fan 0 minimum F0Mn \"fpe2\" 0000 forced-by shared-bits\n" + kFan1,
         1,
         "state file {P}: fan 0: the recorded F0Mn 0000 (0 rpm) is outside the fan's range, 1 to 6156 rpm: refused, "
         "not "
         "written\nrestored: 1 fan given back to the SMC from {P}\n",
         {{"F0Mn", "40f8"}, {"F1Mn", "1f40"}},
         ""},
        {"a minimum of fffc",
         "macbookpro-2fan.txt",
         kRaisedLaptop,
         kFan0 + "fan 1 minimum F1Mn \"fpe2\" fffc forced-by shared-bits\n",
         1,
         "state file {P}: fan 1: the recorded F1Mn fffc (16383 rpm) is outside the fan's range, 1 to 5700 rpm: "
         "refused, "
         "not written\nrestored: 1 fan given back to the SMC from {P}\n",
         {{"F0Mn", "21c0"}, {"F1Mn", "2ee0"}},
         ""},
        {"a fan listed twice",
         "macbookpro-2fan.txt",
         kRaisedLaptop,
         kFan0 + kFan1 + "fan 0 minimum F0Mn \"fpe2\" 2ee0 forced-by shared-bits\n",
         1,
         "state file {P}: fan 0 is listed 2 times: refused, not written\n"
         "restored: 1 fan given back to the SMC from {P}\n",
         {{"F0Mn", "40f8"}, {"F1Mn", "1f40"}},
         ""},
        {"a fan the machine no longer has",
         "macbookpro-2fan.txt",
         kRaisedLaptop,
         kFan5 + kFan0,
         1,
         "state file {P}: fan 5: the SMC has no F5Mn: kept for a later --restore\n"
         "restored: 1 fan given back to the SMC from {P}\n",
         {{"F0Mn", "21c0"}, {"F1Mn", "2ee0"}},
         kFan5},
        {"a minimum of another type now",
         "macbookpro-t2.txt",
         {{"F1Mn", "0000fa44"}},
         kFan1,
         1,
         "state file {P}: fan 1: F1Mn is of type \"flt \" and size 4, recorded of type \"fpe2\" and size 2: kept for a "
         "later --restore\n",
         {{"F1Mn", "0000fa44"}},
         kFan1},
        // An older file's record of method target: forced mode off, then the
        // minimum; a machine without the mode key says so.
        {"an older target record",
         "macbookpro-2fan.txt",
         {{"FS! ", "0003"}, {"F0Tg", "40f8"}},
         "fan 0 target F0Mn \"fpe2\" 21c0 forced-by shared-bits\n",
         0,
         "restored: 1 fan given back to the SMC from {P}\n",
         {{"FS! ", "0002"}, {"F0Tg", "40f8"}, {"F0Mn", "21c0"}},
         ""},
        {"an older target record without its mode key",
         "macbookpro-2fan.txt",
         {},
         "fan 0 target F0Mn \"fpe2\" 21c0 forced-by own-key\n",
         1,
         "state file {P}: fan 0: the SMC has no F0Md: kept for a later --restore\n",
         {},
         "fan 0 target F0Mn \"fpe2\" 21c0 forced-by own-key\n"},
        {"method target without a forced mode",
         "macbookpro-2fan.txt",
         kRaisedLaptop,
         "fan 0 target F0Mn \"fpe2\" 21c0 forced-by none\n" + kFan1,
         1,
         "state file {P}: fan 0: method target without a forced mode: refused, not written\n"
         "restored: 1 fan given back to the SMC from {P}\n",
         {{"F0Mn", "40f8"}, {"F1Mn", "1f40"}},
         ""},
        // Target and mode as recorded: fan 0's own bit of the shared ones
        // (fan 1's left as it is now), or each fan's own key, forced or not.
        {"target and shared bits",
         "macbookpro-2fan.txt",
         {{"FS! ", "0003"}, {"F0Tg", "40f8"}},
         "fan 0 target F0Mn \"fpe2\" 21c0 forced-by shared-bits target F0Tg \"fpe2\" 2ee0 mode \"FS! \" \"ui16\" "
         "0000\n",
         0,
         "restored: 1 fan given back to the SMC from {P}\n",
         {{"FS! ", "0002"}, {"F0Tg", "2ee0"}, {"F0Mn", "21c0"}},
         ""},
        {"target and own keys",
         "macbookpro-t2.txt",
         {{"F0Md", "01"}, {"F0Tg", "00f04e45"}, {"F1Md", "01"}, {"F1Tg", "00f04e45"}},
         "fan 0 target F0Mn \"flt \" 0080e544 forced-by own-key target F0Tg \"flt \" 00201e45 mode \"F0Md\" \"ui8 \" "
         "00\n"
         "fan 1 target F1Mn \"flt \" 0080d444 forced-by own-key target F1Tg \"flt \" 00001645 mode \"F1Md\" \"ui8 \" "
         "01\n",
         0,
         "restored: 2 fans given back to the SMC from {P}\n",
         {{"F0Md", "00"}, {"F0Tg", "00201e45"}, {"F1Md", "01"}, {"F1Tg", "00001645"}},
         ""},
        // Method minimum's record of a fan it found forced and put in
        // automatic: the mode as recorded, then the minimum.
        {"minimum and the mode found forced",
         "macbookpro-t2.txt",
         {{"F1Md", "00"}, {"F1Mn", "0000fa44"}},
         "fan 1 minimum F1Mn \"flt \" 0080d444 forced-by own-key mode \"F1Md\" \"ui8 \" 01\n",
         0,
         "restored: 1 fan given back to the SMC from {P}\n",
         {{"F1Md", "01"}, {"F1Mn", "0080d444"}},
         ""},
        {"minimum and a mode that is no mode",
         "macbookpro-t2.txt",
         {{"F1Md", "00"}, {"F1Mn", "0000fa44"}},
         "fan 1 minimum F1Mn \"flt \" 0080d444 forced-by own-key mode \"F1Md\" \"ui8 \" 07\n",
         1,
         "state file {P}: fan 1: the recorded F1Md 07 is no mode of fan 1: refused, not written\n",
         {{"F1Md", "00"}, {"F1Mn", "0000fa44"}},
         ""},
        {"a target below the minimum",
         "macbookpro-t2.txt",
         {{"F0Md", "01"}, {"F0Tg", "00f04e45"}},
         "fan 0 target F0Mn \"flt \" 0080e544 forced-by own-key target F0Tg \"flt \" 00000000 mode \"F0Md\" \"ui8 \" "
         "00\n",
         1,
         "state file {P}: fan 0: the recorded F0Tg 00000000 (0 rpm) is outside the fan's range, 1836 to 5616 rpm: "
         "refused, not written\n"
         "state file {P}: fan 0: forced mode turned off, the SMC controls it again\n",
         {{"F0Md", "00"}, {"F0Tg", "00f04e45"}},
         ""},
        {"a mode that is no mode",
         "macbookpro-t2.txt",
         {{"F0Md", "01"}, {"F0Tg", "00f04e45"}},
         "fan 0 target F0Mn \"flt \" 0080e544 forced-by own-key target F0Tg \"flt \" 00201e45 mode \"F0Md\" \"ui8 \" "
         "02\n",
         1,
         "state file {P}: fan 0: the recorded F0Md 02 is no mode of fan 0: refused, not written\n"
         "state file {P}: fan 0: forced mode turned off, the SMC controls it again\n",
         {{"F0Md", "00"}, {"F0Tg", "00f04e45"}},
         ""},
        {"a fan of method target listed twice",
         "macbookpro-t2.txt",
         {{"F0Md", "01"}, {"F0Tg", "00f04e45"}},
         "fan 0 target F0Mn \"flt \" 0080e544 forced-by own-key target F0Tg \"flt \" 00201e45 mode \"F0Md\" "
         "\"ui8 \" 00\n"
         "fan 0 target F0Mn \"flt \" 0080e544 forced-by own-key target F0Tg \"flt \" 00201e45 mode \"F0Md\" "
         "\"ui8 \" 00\n",
         1,
         "state file {P}: fan 0 is listed 2 times: refused, not written\n"
         "state file {P}: fan 0: forced mode turned off, the SMC controls it again\n",
         {{"F0Md", "00"}, {"F0Tg", "00f04e45"}},
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        useShippedProfile(c.profile);
        for (const auto &[key, bytes] : c.live) writeHex(key, bytes);
        std::filesystem::create_directories(state_.parent_path());
        writeState(c.records);
        Finished run = runToEnd({"--restore", "--state", state_.string()});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, said(c.err));
        for (const auto &[key, bytes] : c.after) EXPECT_EQ(hex(key), bytes) << key;
        if (c.left.empty())
            EXPECT_FALSE(std::filesystem::exists(state_));
        else
            EXPECT_EQ(orvex::test::readFile(state_), kHeader + c.left);
    }
}

// The machine lost a fan the state file names: the daemon starts all the
// same, keeps that record beside its own, and leaves it there at its end.
TEST_F(StateChecks, TheDaemonStartsPastAKeptRecordAndLeavesItInTheFile) {
    useShippedProfile("macbookpro-2fan.txt");
    writeConfig("interval = 0.5\n[[fan]]\nindex = 0\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n");
    setCelsius("TC0P", 65);
    writeHex("F0Mn", "40f8");
    std::filesystem::create_directories(state_.parent_path());
    writeState(kFan5 + kFan0);
    auto fand = start({"--verbose"});
    ASSERT_TRUE(fand->waitForLines(1)) << fand->err();
    EXPECT_EQ(orvex::test::readFile(state_), kHeader + kFan0 + kFan5);
    fand->signal(SIGTERM);
    EXPECT_EQ(fand->wait(kStopBound), 0) << fand->err();
    EXPECT_EQ(fand->err(), said("state file {P}: fan 5: the SMC has no F5Mn: kept for a later --restore\n"
                                "a previous run had not given its fans back: 1 fan given back to the SMC from {P}\n"));
    EXPECT_EQ(hex("F0Mn"), "21c0");
    EXPECT_EQ(orvex::test::readFile(state_), kHeader + kFan5);
}

// A kept record of a fan the plan controls: its true original is unknown,
// so the daemon does not start, and the record stays.
TEST_F(StateChecks, TheDaemonDoesNotTakeUpAFanWhoseRecordIsKept) {
    useShippedProfile("macbookpro-t2.txt");
    writeConfig("interval = 0.5\n[[fan]]\nindex = 1\nsensors = [\"TC0P\"]\ncurve = [[50, 0], [80, 100]]\n");
    std::filesystem::create_directories(state_.parent_path());
    writeState(kFan1);  // fpe2, where the T2 laptop's F1Mn is "flt "
    const std::string profile = profileText();
    Finished run = runToEnd({"--config", config_.string(), "--state", state_.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              said("state file {P}: fan 1: F1Mn is of type \"flt \" and size 4, recorded of type \"fpe2\" and size 2: "
                   "kept for a later --restore\n"
                   "fan 1: its original in {P} was not given back: smc-fand --restore must give it back first\n"));
    EXPECT_EQ(profileText(), profile);
    EXPECT_EQ(orvex::test::readFile(state_), kHeader + kFan1);
}
