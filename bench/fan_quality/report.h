// The comparison's results as Markdown: one table per trace, placed in
// BENCHMARKS.md between two marker lines, the rest of the file untouched.
#pragma once

#include <string>
#include <vector>

#include "measures.h"

namespace orvex::fanquality {

struct PolicyResult {
    std::string policy;
    Measures measures;
};

constexpr const char *kSectionBegin = "<!-- fan-quality: begin (written by the fan-quality target) -->";
constexpr const char *kSectionEnd = "<!-- fan-quality: end -->";

// Numbers as the tables write them: `decimals` places ("77.25"), and whole
// numbers with thousands separators ("3,216").
std::string fixed(double value, int decimals);
std::string grouped(double value);

// A heading, the trace's line of description and its table.
std::string traceTable(const std::string &trace, const std::string &machine, double seconds, const std::string &about,
                       bool fieldReport, const std::vector<PolicyResult> &results);

// `document` with the text between the marker lines (exclusive) replaced by
// `section`; without the markers, the section with its markers appended at
// the end. Every byte outside stays as it was.
std::string replaceSection(const std::string &document, const std::string &section);

}  // namespace orvex::fanquality
