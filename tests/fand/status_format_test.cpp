// What the daemon makes of its status: the status line, the status file's
// text and its defensive reading, the --status report and the metrics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "golden_file.h"
#include "metrics_format.h"
#include "status_file.h"
#include "status_line.h"
#include "status_report.h"

namespace orvex::fand {
namespace {

using State = FanStatus::State;

// Sets only what a held fan always shows; actualRpm, losses, badReadings and verified keep their
// defaults until a test fills them in. An empty sensor with nullopt for celsius stands for a fan
// still held although its reading failed.
FanStatus held(int index, int rpm, const std::string &sensor, std::optional<double> celsius) {
    FanStatus fan;
    fan.index = index;
    fan.state = State::held;
    fan.heldRpm = rpm;
    fan.sensor = sensor;
    fan.celsius = celsius;
    return fan;
}

// The text in `why` is what the status line puts in brackets after SMC. heldRpm stays unset, as no
// speed is held once the SMC has the fan.
FanStatus handedBack(int index) {
    FanStatus fan;
    fan.index = index;
    fan.state = State::handedBack;
    fan.why = "no usable reading";
    fan.badReadings = 6;
    return fan;
}

// Sets no state, so it relies on a new FanStatus already being in the state that statusLine prints
// as "starting"; the "starting" case below fails if that default changes.
FanStatus starting(int index) {
    FanStatus fan;
    fan.index = index;
    return fan;
}

// Each case compares the whole line. Temperatures lose their decimals with halves going to the
// even neighbour, so 64.4 and 64.5 both give 64. Fans are joined by "; " in list order, and an
// empty list gets a sentence of its own rather than an empty line.
TEST(StatusLine, SaysEachFansStateInOneLine) {
    const struct {
        const char *what;
        std::vector<FanStatus> fans;
        std::string line;
    } cases[] = {
        {"held", {held(0, 3200, "TC0P", 64.4)}, "fan 0: 3200 rpm for TC0P 64 °C"},
        {"held, rounded", {held(0, 3200, "TC0P", 64.5)}, "fan 0: 3200 rpm for TC0P 64 °C"},  // to even
        {"held, its reading failed", {held(2, 2160, "", std::nullopt)}, "fan 2: 2160 rpm, no reading"},
        {"handed back", {handedBack(1)}, "fan 1: SMC (no usable reading)"},
        {"starting", {starting(0)}, "fan 0: starting"},
        {"two fans",
         {held(0, 3200, "TC0P", 64), handedBack(1)},
         "fan 0: 3200 rpm for TC0P 64 °C; fan 1: SMC (no usable reading)"},
        {"no fans", {}, "no fan is controlled"},
    };
    for (const auto &c : cases) {
        DaemonStatus status;
        status.fans = c.fans;
        EXPECT_EQ(statusLine(status), c.line) << c.what;
    }
}

TEST(StatusFile, SitsBesideTheStateFile) {
    // A trailing ".state" is swapped for ".status" only when the file name has something before
    // it; otherwise ".status" is appended, so the result never equals the state file's own path.
    const std::pair<const char *, const char *> cases[] = {
        {"/run/orvex-smc/fand.state", "/run/orvex-smc/fand.status"},
        {"/tmp/x/other", "/tmp/x/other.status"},
        {"/tmp/x/.state", "/tmp/x/.state.status"},  // no name before the ending
        {"relative.state", "relative.status"},
    };
    for (const auto &[state, status] : cases) EXPECT_EQ(statusPathFor(state), status) << state;
}

// Two fans of every kind, the verified times set: the daemon's status as
// the file, the report and the metrics show it.
DaemonStatus everyKind() {
    DaemonStatus status;
    // 64.25 and the half second in the times below are exact in binary, so they can be compared
    // for equality after a trip through text.
    FanStatus fan0 = held(0, 3200, "TC0P", 64.25);
    fan0.actualRpm = 3187;
    fan0.losses = 2;
    fan0.badReadings = 1;
    fan0.verified = 1766674200.5;
    FanStatus fan1 = handedBack(1);
    fan1.method = Method::target;
    // The list copies the fans, so changes to fan0 and fan1 must come before this line. Each fan's
    // index equals its place in the list, which the checks by position in the next test count on.
    status.fans = {fan0, fan1, starting(2)};
    // The status texts accepted further down carry no such count; it shows in the metrics as
    // smc_fand_decisions_total.
    status.decisions = 42;
    status.lastVerifiedDecision = 1766674200.5;
    return status;
}

TEST(StatusFile, ReadsBackWhatItWrote) {
    const DaemonStatus status = everyKind();
    const std::string text = statusText(status, 4321);
    // The first newline must also be the last character. An empty text would pass too, since npos
    // equals size() - 1 there, but it then fails to parse.
    EXPECT_EQ(text.find('\n'), text.size() - 1);  // one line
    ParsedStatus parsed = parseStatus(text);
    ASSERT_TRUE(parsed.status) << parsed.error;
    EXPECT_EQ(parsed.pid, 4321);
    // Writing the parsed status again compares every written field at once. A field missing from
    // the text altogether would go unnoticed here, so the checks below look at single values as
    // well.
    EXPECT_EQ(statusText(*parsed.status, parsed.pid), text);
    EXPECT_EQ(parsed.status->lastVerifiedDecision, 1766674200.5);
    // Stops the test before the indexing below could run past the end of a shorter list.
    ASSERT_EQ(parsed.status->fans.size(), 3u);
    EXPECT_EQ(parsed.status->fans[1].method, Method::target);
    EXPECT_EQ(parsed.status->fans[1].state, State::handedBack);
    // An unset speed has to come back as unset, not as 0 rpm.
    EXPECT_EQ(parsed.status->fans[2].heldRpm, std::nullopt);
    EXPECT_EQ(parsed.status->fans[0].actualRpm, 3187);
}

// The file is outside input for --status: anything but what the daemon
// writes is refused with the reason, never shown.
TEST(StatusFile, RefusesWhatTheDaemonDoesNotWrite) {
    // A fan that parses as it stands. The cases below change one thing in it, so each error can
    // only come from that change.
    const std::string fan =
        R"({"fan":0,"method":"minimum","state":"held","why":"","sensor":"TC0P","celsius":64.0,"held_rpm":3200,)"
        R"("actual_rpm":null,"losses":0,"bad_readings":0,"verified":null})";
    // Takes any text for the inside of the list: one fan, several joined by commas, or something
    // that is no object.
    auto withFan = [](const std::string &f) {
        return R"({"pid":12,"last_verified_decision":null,"fans":[)" + f + "]}";
    };
    // Works on a copy, so cases do not affect each other. `from` must occur in the sample exactly
    // as written, spacing included; otherwise find gives npos and replace throws
    // std::out_of_range.
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string f = fan;
        f.replace(f.find(from), from.size(), to);
        return withFan(f);
    };
    ASSERT_TRUE(parseStatus(withFan(fan)).status) << parseStatus(withFan(fan)).error;
    std::string tenFans, elevenFans;
    for (int i = 0; i < 11; ++i) (i < 10 ? tenFans : elevenFans) += (i ? "," : "") + fan;
    // Ten fans are the most allowed, and one more is refused below. These ten all carry number 0,
    // so repeated fan numbers are accepted.
    EXPECT_TRUE(parseStatus(withFan(tenFans)).status);
    const struct {
        // Errors are compared in full. "fan 1 of the list" counts places from one, whatever number
        // the fan itself carries. The text of blanks one byte over the limit is no JSON either,
        // yet reports its size, so the size is checked first. The sensor with an escape decodes to
        // six characters, within the limit of eight, and so fails only for the unprintable one;
        // the `why` of 201 characters fails only for its length.
        std::string text, error;
    } cases[] = {
        {"", "not JSON"},
        {"{\"pid\":12", "not JSON"},
        {std::string(kStatusSizeLimit + 1, ' '), "larger than 64 KiB"},
        {"[]", "not an object"},
        {R"({"pid":0,"last_verified_decision":null,"fans":[]})", "pid is not a whole number from 1 to 2147483647"},
        {R"({"pid":18446744073709551615,"last_verified_decision":null,"fans":[]})",
         "pid is not a whole number from 1 to 2147483647"},
        {R"({"pid":12,"fans":[]})", "no field last_verified_decision"},
        {R"({"pid":12,"last_verified_decision":"now","fans":[]})",
         "last_verified_decision is not null or a time in seconds since the epoch"},
        {R"({"pid":12,"last_verified_decision":-5,"fans":[]})",
         "last_verified_decision is not null or a time in seconds since the epoch"},
        {R"({"pid":12,"last_verified_decision":null,"fans":{}})", "fans is not a list of at most 10"},
        {withFan(tenFans + "," + fan), "fans is not a list of at most 10"},
        {withFan("7"), "fan 1 of the list: not an object"},
        {replaced(R"("fan":0)", R"("fan":10)"), "fan 1 of the list: fan is not a whole number from 0 to 9"},
        {replaced(R"("method":"minimum")", R"("method":"maximum")"), "fan 1 of the list: method is not a known one"},
        {replaced(R"("state":"held")", R"("state":"lost")"), "fan 1 of the list: state is not a known one"},
        {replaced(R"("sensor":"TC0P")", R"("sensor":"TC\u001b[2J")"),
         "fan 1 of the list: sensor is not up to 8 printable characters"},
        {replaced(R"("why":"")", R"("why":")" + std::string(201, 'x') + "\""),
         "fan 1 of the list: why is not up to 200 printable characters"},
        {replaced(R"("celsius":64.0)", R"("celsius":"hot")"), "fan 1 of the list: celsius is not null or a number"},
        {replaced(R"("held_rpm":3200)", R"("held_rpm":-1)"),
         "fan 1 of the list: held_rpm is not null or a speed in whole rpm"},
        {replaced(R"("held_rpm":3200)", R"("held_rpm":3200.5)"),
         "fan 1 of the list: held_rpm is not null or a speed in whole rpm"},
        {replaced(R"("actual_rpm":null)", R"("actual_rpm":1e9)"),
         "fan 1 of the list: actual_rpm is not null or a speed in whole rpm"},
        {replaced(R"("losses":0)", R"("losses":-3)"),
         "fan 1 of the list: losses is not a whole number from 0 to 9223372036854775807"},
        {replaced(R"("bad_readings":0,)", ""), "fan 1 of the list: no field bad_readings"},
        {replaced(R"("verified":null)", R"("verified":[1])"),
         "fan 1 of the list: verified is not null or a time in seconds since the epoch"},
        // Past any calendar: gmtime cannot show it, and a time_t cannot hold it.
        {replaced(R"("verified":null)", R"("verified":1.7e33)"),
         "fan 1 of the list: verified is not null or a time in seconds since the epoch"},
    };
    for (const auto &c : cases) {
        ParsedStatus parsed = parseStatus(c.text);
        // The start of the text is enough to tell the cases apart, and keeps the oversized one
        // from flooding the output.
        EXPECT_FALSE(parsed.status) << c.text.substr(0, 200);
        EXPECT_EQ(parsed.error, c.error) << c.text.substr(0, 200);
    }
}

TEST(StatusReport, ShowsEveryFanAsAPersonReadsIt) {
    // The pid and the times are constants, so the golden file can hold them as they are, with no
    // masking.
    orvex::test::expectGolden(std::filesystem::path(FAND_EXPECTED) / "status_report.txt",
                              statusReport(everyKind(), 4321));
}

TEST(Metrics, EachFamilyHasHelpAndTypeAndUnknownValuesAreLeftOut) {
    orvex::test::expectGolden(std::filesystem::path(FAND_EXPECTED) / "metrics.prom", formatMetrics(everyKind()));
    // Before any verified decision and with no fan held: the families with
    // no series are left out whole.
    DaemonStatus none;
    // A starting fan has no held speed, temperature or verified time, but it is still counted.
    none.fans = {starting(0)};
    // The whole text is compared, so the order of the families matters too. A starting fan reports
    // 0 for held, and counters appear even at 0; only values that are not known drop out.
    EXPECT_EQ(formatMetrics(none),
              "# HELP smc_fand_held Whether smc-fand holds the fan's speed (1) or the SMC has it (0).\n"
              "# TYPE smc_fand_held gauge\n"
              "smc_fand_held{fan=\"0\"} 0\n"
              "# HELP smc_fand_losses_total Read-backs that did not show the speed smc-fand held.\n"
              "# TYPE smc_fand_losses_total counter\n"
              "smc_fand_losses_total{fan=\"0\"} 0\n"
              "# HELP smc_fand_bad_readings_total Readings of the fan's sensors that failed or were no temperature.\n"
              "# TYPE smc_fand_bad_readings_total counter\n"
              "smc_fand_bad_readings_total{fan=\"0\"} 0\n"
              "# HELP smc_fand_decisions_total Decisions smc-fand has made since it started.\n"
              "# TYPE smc_fand_decisions_total counter\n"
              "smc_fand_decisions_total 0\n");
}

}  // namespace
}  // namespace orvex::fand
