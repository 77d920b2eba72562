// What smc-doctor takes from outside text: the kernel's build date,
// systemctl's answer and a temperature file's reading.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "build_date.h"
#include "driver_facts.h"
#include "systemctl_query.h"

namespace {

using orvex::doctor::buildMonth;
using orvex::doctor::Layout;
using orvex::doctor::parseUnitState;
using orvex::doctor::readsAsDead;

TEST(BuildDate, FromEitherFormOfTheVersionText) {
    // A month is expected as year * 100 + month, so February 2025 is 202502. The refused texts
    // have a month 13, a day of one digit, a year of two digits, or no date at all.
    const std::pair<const char *, std::optional<int>> cases[] = {
        {"#1 SMP PREEMPT_DYNAMIC Debian 6.12.12-1 (2025-02-02)", 202502},
        {"#1 SMP PREEMPT_DYNAMIC Tue Apr  1 12:00:00 UTC 2026", 202604},
        {"#1 SMP Thu Dec 31 23:59:59 CET 2025", 202512},
        // A month name before the year, not a weekday.
        {"#7 SMP Mon Mar 3 01:02:03 UTC 2025", 202503},
        // The parenthesized date wins over a stamp.
        {"#1 SMP (2026-05-01) Tue Jan 6 10:00:00 UTC 2020", 202605},
        {"#1 SMP (2026-13-01)", std::nullopt},
        {"#1 SMP (2026-04-1)", std::nullopt},
        {"#1 SMP PREEMPT_DYNAMIC", std::nullopt},
        {"#1 SMP Tue Apr 1 12:00:00 UTC 26", std::nullopt},
        {"", std::nullopt},
        {"(", std::nullopt},
    };
    for (const auto &[text, month] : cases) EXPECT_EQ(buildMonth(text), month) << text;
}

TEST(UnitState, FromSystemctlShow) {
    // A failed unit is still installed and enabled; only running() turns false.
    auto state = parseUnitState("LoadState=loaded\nUnitFileState=enabled\nActiveState=failed\n");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->installed());
    EXPECT_TRUE(state->enabled());
    EXPECT_FALSE(state->running());

    // UnitFileState is absent here and the last line has no newline: neither stops the answer from
    // being taken, and the absent value counts as not enabled.
    auto missing = parseUnitState("LoadState=not-found\nActiveState=inactive");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->installed());
    EXPECT_FALSE(missing->enabled());

    // Without LoadState, or with a control character in a value, nothing is taken.
    EXPECT_FALSE(parseUnitState("UnitFileState=enabled\nActiveState=active\n"));
    EXPECT_FALSE(parseUnitState(""));
    // The escape character empties only the value it stands in. LoadState is intact, so there is
    // still a state, and the line without an equals sign and the one without a name are passed
    // over.
    auto odd = parseUnitState("LoadState=loaded\nActiveState=act\x1bive\nnoise\n=x\n");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->active, "");
    // DEL (0x7f) lies above the printable range, so a check for characters below a space would
    // miss it.
    auto deleted = parseUnitState("LoadState=loaded\nActiveState=act\x7f\n");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->active, "");
    // The same character in LoadState costs the whole answer, because that value is the one that
    // must be there.
    EXPECT_FALSE(parseUnitState("LoadState=load\x7f\n"));
}

// systemctl missing, failing or answering nonsense: no state, and why.
TEST(UnitState, WhySystemctlGaveNone) {
    const std::pair<const char *, const char *> cases[] = {
        {"/nonexistent/systemctl", "systemctl is not there"},
        {"false", "systemctl failed (status 1)"},
        {"true", "systemctl's answer for smc-fand.service made no sense"},
    };
    for (const auto &[program, problem] : cases) {
        orvex::doctor::SystemctlAnswer answer = orvex::doctor::askSystemctl(program, "smc-fand.service");
        EXPECT_FALSE(answer.state) << program;
        EXPECT_EQ(answer.problem, problem) << program;
    }
}

TEST(DeadReadings, MinusOneTwentySevenAndZero) {
    // Readings are in millidegrees. On kernel3x the dead value -127 shows up as 256 - 127 = 129,
    // hence 129000, while the same number on mainline is not dead. The neighbours a quarter of a
    // degree away (250, -126750, 128750) must stay live.
    const std::tuple<long, Layout, bool> cases[] = {
        {-127000, Layout::mainline, true},  {0, Layout::mainline, true},       {250, Layout::mainline, false},
        {-126750, Layout::mainline, false}, {129000, Layout::mainline, false}, {129000, Layout::kernel3x, true},
        {128750, Layout::kernel3x, false},  {-127000, Layout::macsmc, true},   {45000, Layout::kernel3x, false},
    };
    for (const auto &[reading, layout, dead] : cases)
        EXPECT_EQ(readsAsDead(reading, layout), dead) << reading << " on " << orvex::doctor::layoutName(layout);
}

}  // namespace
