// What smc-doctor takes from outside text: a kernel's version text for its
// build date, systemctl's answer, and a firmware or driver file's line. Any
// text gives a month that is a month, states without control characters,
// and a report with no control character but its newlines whose JSON reads
// back.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "bounded_read.h"
#include "build_date.h"
#include "fuzz_check.h"
#include "problems.h"
#include "report.h"
#include "systemctl_query.h"

using namespace orvex::doctor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    if (auto month = buildMonth(text)) FUZZ_CHECK(*month % 100 >= 1 && *month % 100 <= 12 && *month / 100 <= 9999);
    if (auto state = parseUnitState(text)) {
        FUZZ_CHECK(noControls(state->load) && state->load.find('\n') == std::string::npos);
        FUZZ_CHECK(noControls(state->active) && state->active.find('\n') == std::string::npos);
    }
    const std::string line = firstLine(text);
    FUZZ_CHECK(noControls(line) && line.find('\n') == std::string::npos);

    Facts facts;
    facts.machine.vendor = line;
    facts.machine.product = line;
    facts.machine.kernelRelease = line;
    facts.machine.kernelVersion = text;
    DriverFacts driver;
    driver.layout = Layout::t2PatchSet;
    driver.dead.push_back({line, "0 °C"});
    facts.driver = driver;
    facts.fand.unit = parseUnitState(text);
    const std::vector<Explanation> problems = explain(facts);
    const std::vector<Finding> findings = findingsOf(facts);
    FUZZ_CHECK(noControls(textReport(findings, problems)));
    auto json = nlohmann::json::parse(jsonReport(findings, problems), nullptr, false);
    FUZZ_CHECK(!json.is_discarded() && json["findings"].size() == findings.size());
    return 0;
}
