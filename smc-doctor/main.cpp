// smc-doctor: says what this machine's SMC driver offers and what works,
// then every known problem with its cause and fix (report.h). Exit 0 when
// everything works, 1 when something is missing, 2 on a wrong command line.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "doctor.h"
#include "options.h"
#include "problems.h"
#include "report.h"

using namespace orvex::doctor;

int main(int argc, char **argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    ParsedOptions parsed = parseOptions(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "smc-doctor: %s (try 'smc-doctor --help')\n", parsed.error.c_str());
        return kWrongCommandLine;
    }
    if (parsed.options.help) {
        std::fputs(usageText().c_str(), stdout);
        return kEverythingWorks;
    }
    Facts facts = gatherFacts(placesFromEnvironment());
    std::vector<Explanation> problems = explain(facts);
    std::vector<Finding> findings = findingsOf(facts);
    std::string report = parsed.options.json ? jsonReport(findings, problems) : textReport(findings, problems);
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    for (const Explanation &p : problems)
        if (p.severity == Severity::problem) return kSomethingMissing;
    return kEverythingWorks;
}
