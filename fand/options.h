// The daemon's command line.
#pragma once

#include "option_table.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvex::fand {

// SMC_CONFIG_DIR comes from the build: /etc/orvex-smc.
inline constexpr const char *kDefaultConfigPath = SMC_CONFIG_DIR "/fand.toml";
inline constexpr const char *kDefaultStatePath = "/run/orvex-smc/fand.state";
// The range of seconds between decisions, on the command line and in the file.
inline constexpr double kMinInterval = 0.5;
inline constexpr double kMaxInterval = 60.0;

struct Options {
    std::string configPath;                 // empty: the default file if it exists, else the built-in plan
    std::optional<double> intervalSeconds;  // overrides the file's
    std::string statePath = kDefaultStatePath;
    bool dryRun = false;
    bool verbose = false;      // a line on standard output for every speed written
    std::string textfilePath;  // empty: no metrics file
    bool restore = false;
    bool status = false;  // --status: show the running daemon's, then exit
    bool json = false;    // with --status
    bool help = false;
    bool version = false;
};

using ParsedOptions = common::ParsedCommandLine<Options>;

// Parses the arguments after the program's name, as option_table.h says.
ParsedOptions parseOptions(std::span<const std::string_view> args);

// The --help text.
std::string usageText();

}  // namespace orvex::fand
