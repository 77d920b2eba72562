// The trace reader: a table of good and bad inputs, the shipped traces, and
// the power a trace gives between its rows.
#include <gtest/gtest.h>

#include <filesystem>

#include "comparison.h"
#include "thermal_model.h"
#include "trace.h"

namespace orvex::fanquality {
namespace {

// Gives the trace reader text and files and checks either the exact error, made of the file name,
// the line and the cause, or the rows, the resume and the power that come out. Most inputs are
// built from this header plus a few rows. parseTrace() works on text in memory and readTrace() on
// a file. The last test ties the directory of shipped traces to tracePlans(), so the two have to
// change together.
constexpr const char *kHead = "seconds,cpu_watts,gpu_watts\n";

struct Bad {
    std::string text;
    std::string error;  // after "t.csv:"
};

TEST(FanQualityTrace, RefusesEachFaultWithItsLine) {
    const std::string h = kHead;
    const Bad cases[] = {
        {"", "1: no header row"},
        {"# only a comment\n", "1: no header row"},
        {"seconds,cpu,gpu\n0,1,1\n", "1: the first row is not \"seconds,cpu_watts,gpu_watts\""},
        {h + "0,5,1\n", "2: fewer than two rows: a trace needs a start and an end"},
        {h + "1,5,1\n9,5,1\n", "2: the first row is not at 0 seconds"},
        {h + "0,5,1\n10,5\n", "3: a row has 3 fields, this one 2"},
        {h + "0,5,1\n10,5,1,0\n", "3: a row has 3 fields, this one 4"},
        {h + "0,5,1\n10,x,1\n", "3: watts are numbers from 0 to 500"},
        {h + "0,5,1\n10,-5,1\n", "3: watts are numbers from 0 to 500"},
        {h + "0,5,1\n10,501,1\n", "3: watts are numbers from 0 to 500"},
        {h + "0,5,1\n10,inf,1\n", "3: watts are numbers from 0 to 500"},
        {h + "0,5,1\n10,nan,1\n", "3: watts are numbers from 0 to 500"},
        {h + "0,5,1\n10,1e2,1\n", "3: watts are numbers from 0 to 500"},
        {h + "0,5,1\n10, 5,1\n", "3: watts are numbers from 0 to 500"},
        {h + "0,5,1\n10,5,\n", "3: watts are numbers from 0 to 500"},
        {h + "0,5,1\n1.2.3,5,1\n", "3: seconds is not a number from 0 to 86400"},
        {h + "0,5,1\n86401,5,1\n", "3: seconds is not a number from 0 to 86400"},
        {h + "0,5,1\n10,5,1\n10,6,1\n", "4: seconds do not increase"},
        {h + "0,5,1\n10,5,1\n5,6,1\n", "4: seconds do not increase"},
        {h + "0,resume,automatic\n0,5,1\n", "2: a resume before the first row"},
        {h + "0,5,1\n5,resume,automatic\n6,resume,automatic\n9,5,1\n", "4: a second resume row"},
        {h + "0,5,1\n5,resume,fast\n9,5,1\n", "3: a resume is \"automatic\" or the forced rpm, from 0 to 20000"},
        {h + "0,5,1\n5,resume,20001\n9,5,1\n", "3: a resume is \"automatic\" or the forced rpm, from 0 to 20000"},
        {h + "0,5,1\n9,5,1\n9,resume,automatic\n", "4: the resume is not before the last row"},
        {h + "0,5,1\n9,5,1\n4,resume,automatic\n", "4: seconds do not increase"},
    };
    for (const Bad &c : cases) {
        const TraceParse parsed = parseTrace(c.text, "t.csv");
        EXPECT_EQ(parsed.error, "t.csv:" + c.error) << c.text;
        // A refused trace hands back no rows, so a caller cannot go on with the part read before
        // the fault.
        EXPECT_TRUE(parsed.trace.rows.empty());
    }
}

TEST(FanQualityTrace, ReadsRowsCommentsAndAResume) {
    // One text mixes both line endings, a blank line, comments before and after the header, and a
    // last row without a newline. The resume shares second 120 with the row after it, which is
    // allowed although two power rows may not share a second.
    const TraceParse parsed = parseTrace(
        "# a comment\r\n\nseconds,cpu_watts,gpu_watts\r\n0,6,2\n# between\n60.5,45.25,0\n120,resume,3600\n"
        "120,6,2\n300,6,2",
        "t.csv");
    ASSERT_EQ(parsed.error, "");
    const Trace &t = parsed.trace;
    // The resume is kept apart from the rows, which leaves those at 0, 60.5, 120 and 300 s.
    ASSERT_EQ(t.rows.size(), 4u);
    EXPECT_DOUBLE_EQ(t.rows[1].seconds, 60.5);
    EXPECT_DOUBLE_EQ(t.rows[1].cpuWatts, 45.25);
    ASSERT_TRUE(t.resume.has_value());
    EXPECT_TRUE(t.resume->forced);
    EXPECT_DOUBLE_EQ(t.resume->forcedRpm, 3600);
    EXPECT_DOUBLE_EQ(t.duration(), 300);
    // Power steps: each row holds until the next.
    EXPECT_EQ(t.powerAt(0), (std::vector<double>{6, 2}));
    EXPECT_EQ(t.powerAt(60.4), (std::vector<double>{6, 2}));
    // A row's power starts at exactly its own second: 60.4 still gives the first row, 60.5 already
    // the second.
    EXPECT_EQ(t.powerAt(60.5), (std::vector<double>{45.25, 0}));
    EXPECT_EQ(t.powerAt(119.9), (std::vector<double>{45.25, 0}));
    EXPECT_EQ(t.powerAt(120), (std::vector<double>{6, 2}));

    const TraceParse automatic = parseTrace(std::string(kHead) + "0,1,1\n5,resume,automatic\n9,1,1\n", "t.csv");
    ASSERT_EQ(automatic.error, "");
    EXPECT_FALSE(automatic.trace.resume->forced);
}

TEST(FanQualityTrace, RefusesTooManyRowsAndMissingFiles) {
    std::string text = kHead;
    // Counts up in half seconds (0, 0.5, 1, 1.5), so the seconds increase and end at 50000, inside
    // the permitted 86400. The loop includes the limit itself and so writes one row too many,
    // which leaves the row count as the one fault.
    for (size_t n = 0; n <= kTraceRowLimit; ++n) text += std::to_string(n / 2) + (n % 2 ? ".5" : "") + ",1,1\n";
    EXPECT_EQ(parseTrace(text, "t.csv").error, "t.csv:100002: more than 100000 rows");
    // A file that cannot be opened has no line to name, so the system's own message follows the
    // path directly.
    EXPECT_EQ(readTrace("/nonexistent/t.csv").error, "/nonexistent/t.csv: No such file or directory");
}

TEST(FanQualityTrace, ReadsEveryShippedTraceTheComparisonNames) {
    size_t shipped = 0;
    for (const auto &entry : std::filesystem::directory_iterator(SHIPPED_TRACES)) {
        if (entry.path().extension() != ".csv") continue;
        ++shipped;
        const TraceParse parsed = readTrace(entry.path().string());
        EXPECT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.trace.name, entry.path().stem().string());
    }
    // The equal count catches a trace added to the directory without a plan; the loop below
    // catches a plan whose file or machine is missing.
    EXPECT_EQ(shipped, tracePlans().size());
    for (const TracePlan &plan : tracePlans()) {
        SCOPED_TRACE(plan.file);
        EXPECT_TRUE(std::filesystem::exists(std::string(SHIPPED_TRACES) + "/" + plan.file));
        EXPECT_NE(machineById(plan.machine), nullptr);
        const TraceParse parsed = readTrace(std::string(SHIPPED_TRACES) + "/" + plan.file);
        // A trace holds a resume exactly when its plan names an escape, so neither may be changed
        // alone.
        EXPECT_EQ(parsed.trace.resume.has_value(), plan.escape != Escape::kNone);
    }
}

}  // namespace
}  // namespace orvex::fanquality
