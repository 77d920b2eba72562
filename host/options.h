// The monitor's command line.
#pragma once

#include "option_table.h"
#include "output_formats.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvex::monitor {

struct Options {
    bool once = false;
    bool help = false;
    bool version = false;
    bool sensorsConf = false;  // print the libsensors configuration, then exit
    double intervalSeconds = 2.0;
    const OutputFormat *format = kDefaultFormat;
    std::string outputFile;   // set with a format that writes a file
    std::string bundlePath;   // empty: the bundle beside the program
    std::string catalogPath;  // empty: the catalog beside the program
};

using ParsedOptions = common::ParsedCommandLine<Options>;

// Parses the arguments after the program's name, as option_table.h says.
ParsedOptions parseOptions(std::span<const std::string_view> args);

// The --help text.
std::string usageText();

}  // namespace orvex::monitor
