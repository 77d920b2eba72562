// fan_quality TRACES BENCHMARKS_MD RESULTS WORK: runs every compared policy
// on every shipped trace (each on its machine, comparison.cpp), writes one
// table per trace into BENCHMARKS.md's fan-quality section and one picture
// per trace into RESULTS. A failure is one line on standard error and
// status 1.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "atomic_replace.h"
#include "comparison.h"
#include "front.h"
#include "measures.h"
#include "plot.h"
#include "policy.h"
#include "regular_file.h"
#include "report.h"
#include "runner.h"

using namespace orvex::fanquality;

namespace {

// Returns the exit status, so that main can report and leave in one statement.
int fail(const std::string &line) {
    std::fprintf(stderr, "fan_quality: %s\n", line.c_str());
    return 1;
}

// Returns an empty string on success, and an existing path counts as success. Only the last
// component is created, so the parent folder has to exist already.
std::string makeFolder(const std::string &path) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return {};
    return path + ": " + std::strerror(errno);
}

// Opens the regenerated section, so edits made to this text in BENCHMARKS.md are lost on the next
// run. The 1 °C margin and the tie rule repeat what front.cpp computes and have to follow it.
const char *kIntroduction =
    "## Fan-control quality on the thermal model\n\n"
    "Every compared policy on every shipped trace, each trace on one machine row of the thermal model "
    "(bench/fan_quality/README.md gives the model, the traces and the exact definitions of the measures). "
    "Rewritten by `cmake --build build --target fan-quality`; pictures (hottest sensor and the fans' mean "
    "speed over time, per policy) in bench/fan_quality/results/.\n\n"
    "Under each table one line, computed from the measures (bench/fan_quality/front.h), says whether "
    "smc-fand's shipped default is on the goal's front there: its peak no higher than the best other "
    "policy's + 1 °C, and no higher mean speed and no more audible steps than any other policy within that "
    "bound (on a field report: it escapes, and no higher mean speed and no more audible steps than any other "
    "that escapes); ties count as on it. Where it is not, the line says what misses, with the numbers, and "
    "whether the default is still on the plain front of peak, seconds above 90 °C, mean speed and audible "
    "steps (no other policy as good on all of them and better on one): a trade-off, not a loss. The other "
    "policies are the SMC alone and the models of the policies people run; smc-fand's example configuration "
    "is shown beside them, not judged against.\n\n";

}  // namespace

// BENCHMARKS.md is touched only after every trace has run, so an unreadable trace or an unknown
// machine leaves its old text in place. Pictures are made trace by trace, so some may already be
// new by then.
int main(int argc, char **argv) {
    if (argc != 5) return fail("usage: fan_quality TRACES BENCHMARKS_MD RESULTS WORK");
    const std::string traces = argv[1], benchmarks = argv[2], results = argv[3], work = argv[4];
    for (const std::string &folder : {results, work}) {
        if (std::string error = makeFolder(folder); !error.empty()) return fail(error);
    }
    std::string section = kIntroduction;
    // Keeps the first plotting failure instead of stopping there: the tables don't depend on the
    // pictures and are still written.
    std::string plotError;
    for (const TracePlan &plan : tracePlans()) {
        const TraceParse parsed = readTrace(traces + "/" + plan.file);
        if (!parsed.error.empty()) return fail(parsed.error);
        const Machine *machine = machineById(plan.machine);
        if (machine == nullptr) return fail(std::string("no machine ") + plan.machine);
        std::vector<PolicyResult> rows;
        std::vector<RunRecord> records;
        std::vector<std::string> names;
        // Fresh policies for each trace: no state carries over.
        const std::vector<std::unique_ptr<Policy>> policies = comparedPolicies();
        const size_t count = policies.size();
        records.reserve(count);
        for (const std::unique_ptr<Policy> &policy : policies) {
            // The same index n refers to one policy in policies, records, names and rows, which
            // the loops below rely on.
            records.push_back(runPolicy(*policy, *machine, parsed.trace));
            names.push_back(policy->name());
            rows.push_back({policy->name(), measure(records.back(), parsed.trace, plan.escape)});
        }
        // The default against the other policies: smc-fand's example
        // configurations are shown, not judged against.
        std::vector<PolicyResult> judged;
        // The default's index in judged, which differs from its index in policies once an earlier
        // smc-fand policy is left out. If the default were number 3 and number 2 were an example
        // configuration, judged would hold two rows at that point and candidate would be 2.
        size_t candidate = 0;
        for (size_t n = 0; n < count; ++n) {
            if (n == kShippedDefault) candidate = judged.size();
            if (n == kShippedDefault || !policies[n]->isSmcFand()) judged.push_back(rows[n]);
        }
        // The verdict needs the field report flag because there the rivals are the policies that
        // escape, not those within the peak bound.
        const FrontVerdict verdict = judgeFront(judged, candidate, plan.escape != Escape::kNone);
        section += traceTable(parsed.trace.name, machine->name, parsed.trace.duration(), plan.about,
                              plan.escape != Escape::kNone, rows) +
                   "\nsmc-fand's shipped default against the goal: " + verdict.line + "\n" + "\n![" +
                   parsed.trace.name + "](bench/fan_quality/results/" + parsed.trace.name + ".png)\n\n";
        std::vector<PlotLine> lines;
        // The lines point into records, so they are built only once it is full, and records has to
        // outlive the plotTrace call.
        for (size_t n = 0; n < count; ++n) lines.push_back({names[n], &records[n]});
        // After one failure the remaining traces are still measured but no longer plotted.
        if (plotError.empty()) {
            plotError = plotTrace(parsed.trace.name, lines, work, results + "/" + parsed.trace.name + ".png");
        }
    }
    // Read after the runs, not before them, so that an edit made to the file while they were going
    // on is kept.
    const orvex::files::FileContents old = orvex::files::readRegularFile(benchmarks, 16 << 20);
    if (!old.error.empty()) return fail(benchmarks + ": " + old.error);
    if (std::string error = orvex::files::replaceFile(benchmarks, replaceSection(old.bytes, section)); !error.empty()) {
        return fail(error);
    }
    std::printf("fan_quality: tables written into %s\n", benchmarks.c_str());
    // Reported only now, so a plotting failure still ends in status 1 although the tables are in
    // place.
    if (!plotError.empty()) return fail(plotError);
    std::printf("fan_quality: pictures written into %s\n", results.c_str());
    return 0;
}
