// smc-doctor's command line: --json, --help.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvex::doctor {

struct Options {
    bool json = false;
    bool help = false;
};

struct ParsedOptions {
    Options options;
    std::string error;  // one line, empty when the command line is right
};

ParsedOptions parseOptions(std::span<const std::string_view> args);
std::string usageText();

}  // namespace orvex::doctor
