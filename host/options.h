// The monitor's command line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvex::monitor {

enum class Format { table, json, prometheus };

struct Options {
    bool once = false;
    bool help = false;
    double intervalSeconds = 2.0;
    Format format = Format::table;
    std::string prometheusFile;  // set with Format::prometheus
    std::string bundlePath;      // empty: the bundle beside the program
    std::string catalogPath;     // empty: the catalog beside the program
};

struct ParsedOptions {
    std::optional<Options> options;  // absent when the command line is wrong
    std::string error;               // why, in one sentence
};

// Parses the arguments after the program's name. Values follow their option
// as the next argument or after '=' (--interval=5).
ParsedOptions parseOptions(std::span<const std::string_view> args);

// The --help text.
std::string usageText();

}  // namespace orvex::monitor
