// The daemon's command line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvex::fand {

inline constexpr const char *kDefaultConfigPath = "/etc/orvex-smc/fand.toml";
inline constexpr const char *kDefaultStatePath = "/run/orvex-smc/fand.state";
// The range of seconds between decisions, on the command line and in the file.
inline constexpr double kMinInterval = 0.5;
inline constexpr double kMaxInterval = 60.0;

struct Options {
    std::string configPath;                // empty: the default file if it exists, else the built-in plan
    std::optional<double> intervalSeconds;  // overrides the file's
    std::string statePath = kDefaultStatePath;
    bool dryRun = false;
    bool restore = false;
    bool help = false;
    bool version = false;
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

}  // namespace orvex::fand
