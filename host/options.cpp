#include "options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace orvex::monitor {
namespace {

// Longer waits than a day are surely a mistake, and the bound keeps the
// wait's timespec far from overflow.
constexpr double kMaxIntervalSeconds = 86400.0;

// Returns an error sentence, or an empty string when the value was taken.
using Apply = std::string (*)(Options &, std::string_view value);

struct OptionRow {
    std::string_view name;
    bool takesValue;
    Apply apply;
    std::string_view valueName;  // for the usage text
    std::string_view help;
};

std::string setInterval(Options &o, std::string_view value) {
    double seconds = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > kMaxIntervalSeconds)
        return "--interval wants a number of seconds above 0 and at most 86400, not \"" + std::string(value) + "\"";
    o.intervalSeconds = seconds;
    return {};
}

std::string setPath(std::string &field, std::string_view option, std::string_view value) {
    if (value.empty()) return std::string(option) + " wants a path";
    field = value;
    return {};
}

constexpr std::array kOptions{
    OptionRow{"--once", false, [](Options &o, std::string_view) { o.once = true; return std::string(); }, "",
              "print one sample and exit"},
    OptionRow{"--interval", true, setInterval, "SECONDS", "time between samples (default 2)"},
    OptionRow{"--json", false, [](Options &o, std::string_view) { o.format = Format::json; return std::string(); },
              "", "one JSON object per sample, one per line"},
    OptionRow{"--prometheus", true,
              [](Options &o, std::string_view v) {
                  o.format = Format::prometheus;
                  return setPath(o.prometheusFile, "--prometheus", v);
              },
              "FILE", "write each sample to FILE for node_exporter's textfile collector"},
    OptionRow{"--bundle", true, [](Options &o, std::string_view v) { return setPath(o.bundlePath, "--bundle", v); },
              "PATH", "load the controller bundle at PATH"},
    OptionRow{"--catalog", true,
              [](Options &o, std::string_view v) { return setPath(o.catalogPath, "--catalog", v); }, "PATH",
              "read the sensor catalog at PATH"},
    OptionRow{"--help", false, [](Options &o, std::string_view) { o.help = true; return std::string(); }, "",
              "show this text"},
};

const OptionRow *findOption(std::string_view name) {
    for (const OptionRow &row : kOptions)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> args) {
    Options options;
    bool json = false, prometheus = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string_view> inlineValue;
        if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        const OptionRow *row = arg == "-h" ? findOption("--help") : findOption(arg);
        if (!row) return {std::nullopt, "unknown argument \"" + std::string(args[i]) + "\""};
        std::string_view value;
        if (row->takesValue) {
            if (inlineValue)
                value = *inlineValue;
            else if (i + 1 < args.size())
                value = args[++i];
            else
                return {std::nullopt, std::string(row->name) + " wants a value"};
        } else if (inlineValue) {
            return {std::nullopt, std::string(row->name) + " takes no value"};
        }
        if (std::string error = row->apply(options, value); !error.empty()) return {std::nullopt, error};
        json |= row->name == "--json";
        prometheus |= row->name == "--prometheus";
    }
    if (json && prometheus) return {std::nullopt, "--json and --prometheus exclude each other"};
    return {options, {}};
}

std::string usageText() {
    std::string text =
        "Usage: smc-monitor [options]\n"
        "Shows the SMC's temperatures and fans through the controller bundle.\n\n";
    for (const OptionRow &row : kOptions) {
        std::string left = "  " + std::string(row.name);
        if (row.takesValue) left += " " + std::string(row.valueName);
        left.resize(std::max<size_t>(left.size() + 2, 26), ' ');
        text += left + std::string(row.help) + "\n";
    }
    text += "\nExit status: 0 when done or stopped by SIGINT or SIGTERM; 1 when the\n"
            "bundle, the catalog, the SMC, the textfile's place or standard output\n"
            "fails (a textfile that cannot be written is tried again each sample);\n"
            "2 for a wrong command line. A closed standard output ends it as SIGPIPE\n"
            "does.\n";
    return text;
}

}  // namespace orvex::monitor
