// The ways the monitor writes a sample out, one row each: a new format is a
// row here, its formatter (formats.h) and its test. The rows with an option
// become command-line options (options.cpp); the first row is the default.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats.h"

namespace orvex::monitor {

// What a formatter may need beyond the sample.
struct FormatContext {
    std::int64_t unixTime;  // the sample's time, seconds since the epoch
    bool once;              // the only sample of the run
};

struct OutputFormat {
    std::string_view name;
    std::string_view option;     // the option that chooses it; empty for the default
    std::string_view valueName;  // the option's value in the usage text (a file), or empty
    std::string_view help;       // the option's line in the usage text
    std::string (*format)(const Sample &, const FormatContext &);
    // Writes the option's FILE, replaced whole each sample (files/textfile.h), and a
    // failure is tried again next sample; else standard output, whose failure
    // ends the run.
    bool writesFile;
    bool needsFanLimits;  // shows the fans' minimums, maximums and targets
    // Sensors of one name in one priority cannot be told apart in it: they are
    // left out, said once at start.
    bool leavesOutSharedNames;
};

inline constexpr std::array kOutputFormats{
    OutputFormat{"table", "", "", "",
                 [](const Sample &s, const FormatContext &c) { return formatTable(s) + (c.once ? "" : "\n"); }, false,
                 false, false},
    OutputFormat{"json", "--json", "", "one JSON object per sample, one per line",
                 [](const Sample &s, const FormatContext &c) { return formatJson(s, c.unixTime); }, false, false,
                 false},
    OutputFormat{"prometheus", "--prometheus", "FILE",
                 "write each sample to FILE for node_exporter's textfile collector",
                 [](const Sample &s, const FormatContext &) { return formatPrometheus(s); }, true, true, true},
};

inline constexpr const OutputFormat *kDefaultFormat = &kOutputFormats[0];

}  // namespace orvex::monitor
