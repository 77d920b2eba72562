/*
 * Turns measured results into Markdown text and splices that text into an existing document,
 * working on strings alone and touching no file. Each row of traceTable is assembled from the
 * small number formatters, so column order is fixed by three matching pieces: heading, alignment
 * row and data row. replaceSection knows nothing of tables and takes its section as finished text.
 */
#include "report.h"

#include <cmath>
#include <cstdio>

namespace orvex::fanquality {

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string grouped(double value) {
    std::string digits = std::to_string(std::llround(std::abs(value)));
    // Commas go in from the right, so the positions still to come do not shift: 1234567 gets one
    // at 4, then at 1, giving 1,234,567. Three digits or fewer start at 0 or below and get none.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
    return (value < -0.5 ? "-" : "") + digits;
}

namespace {

std::string optional(const std::optional<double> &value, int decimals) {
    // A measure without a value shows as a dash, which keeps it distinct from a measured 0.
    return value ? (decimals == 0 ? grouped(*value) : fixed(*value, decimals)) : "–";
}

}  // namespace

std::string traceTable(const std::string &trace, const std::string &machine, double seconds, const std::string &about,
                       bool fieldReport, const std::vector<PolicyResult> &results) {
    std::string out = "### " + trace + ": " + machine + ", " + grouped(seconds) + " s\n\n" + about + "\n\n";
    out +=
        "| policy | peak °C | s above 90 °C | mean rpm | rpm·s | audible steps | steady p-p rpm | steady p-p °C "
        "| SMC writes/min |";
    // The tenth column must appear in the heading, the alignment row and each data row under the
    // same flag, or the table falls apart.
    out += fieldReport ? " escaped |\n" : "\n";
    out += "|---|---:|---:|---:|---:|---:|---:|---:|---:|";
    out += fieldReport ? "---|\n" : "\n";
    for (const PolicyResult &r : results) {
        const Measures &m = r.measures;
        out += "| " + r.policy + " | " + fixed(m.peakC, 2) + " | " + fixed(m.secondsAbove90, 1) + " | " +
               grouped(m.meanRpm) + " | " + grouped(m.rpmSeconds) + " | " + std::to_string(m.audibleSteps) + " | " +
               optional(m.oscillationRpm, 0) + " | " + optional(m.oscillationC, 2) + " | " +
               fixed(m.writesPerMinute, 1) + " |";
        if (fieldReport) out += m.escapedAfter ? " after " + fixed(*m.escapedAfter, 1) + " s |" : " no |";
        out += "\n";
    }
    return out;
}

std::string replaceSection(const std::string &document, const std::string &section) {
    const std::string begin = std::string(kSectionBegin) + "\n";
    const std::string end = std::string(kSectionEnd) + "\n";
    const size_t at = document.find(begin);
    // The end marker is looked for only after the begin marker, so one standing earlier in the
    // document is not taken as its partner.
    const size_t until = at == std::string::npos ? std::string::npos : document.find(end, at + begin.size());
    if (at == std::string::npos || until == std::string::npos) {
        std::string out = document;
        if (!out.empty() && out.back() != '\n') out += '\n';
        return out + "\n" + begin + section + end;
    }
    // The second part starts at the end marker itself, so both markers survive and the next
    // replacement finds them again.
    return document.substr(0, at + begin.size()) + section + document.substr(until);
}

}  // namespace orvex::fanquality
