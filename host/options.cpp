#include "options.h"

#include <array>

namespace orvex::monitor {
namespace {

// Each sample reads the SMC and may write and flush a textfile: a shorter
// wait would be a busy loop of disk flushes. Longer waits than a day are
// surely a mistake, and the bound keeps the wait's timespec far from overflow.
constexpr double kMinIntervalSeconds = 0.1;
constexpr double kMaxIntervalSeconds = 86400.0;

using Row = OptionRow<Options>;

std::string setInterval(Options &o, std::string_view value) {
    std::optional<double> seconds = finiteNumber(value);
    if (!seconds || *seconds < kMinIntervalSeconds || *seconds > kMaxIntervalSeconds)
        return "--interval wants a number of seconds from 0.1 to 86400, not \"" + std::string(value) + "\"";
    o.intervalSeconds = *seconds;
    return {};
}

constexpr std::array kOptions{
    Row{"--once", false,
        [](Options &o, std::string_view) {
            o.once = true;
            return std::string();
        },
        "", "print one sample and exit"},
    Row{"--interval", true, setInterval, "SECONDS", "time between samples (default 2, from 0.1 to 86400)"},
    Row{"--json", false,
        [](Options &o, std::string_view) {
            o.format = Format::json;
            return std::string();
        },
        "", "one JSON object per sample, one per line"},
    Row{"--prometheus", true,
        [](Options &o, std::string_view v) {
            o.format = Format::prometheus;
            return setPath(o.prometheusFile, "--prometheus", v);
        },
        "FILE", "write each sample to FILE for node_exporter's textfile collector"},
    Row{"--bundle", true, [](Options &o, std::string_view v) { return setPath(o.bundlePath, "--bundle", v); }, "PATH",
        "load the controller bundle at PATH"},
    Row{"--catalog", true, [](Options &o, std::string_view v) { return setPath(o.catalogPath, "--catalog", v); },
        "PATH", "read the sensor catalog at PATH"},
    Row{"--help", false,
        [](Options &o, std::string_view) {
            o.help = true;
            return std::string();
        },
        "", "show this text"},
    Row{"--version", false,
        [](Options &o, std::string_view) {
            o.version = true;
            return std::string();
        },
        "", "show the version"},
};

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> args) {
    Options options;
    bool json = false, prometheus = false;
    std::string error = takeOptions(kOptions, args, options, [&](const Row &row) {
        json |= row.name == "--json";
        prometheus |= row.name == "--prometheus";
    });
    if (!error.empty()) return {std::nullopt, error};
    if (json && prometheus) return {std::nullopt, "--json and --prometheus exclude each other"};
    return {options, {}};
}

std::string usageText() {
    std::string text =
        "Usage: smc-monitor [options]\n"
        "Shows the SMC's temperatures and fans through the controller bundle.\n\n";
    text += optionLines(kOptions, 26);
    text +=
        "\nExit status: 0 when done or stopped by SIGINT or SIGTERM; 1 when the\n"
        "bundle, the catalog, the SMC, the textfile's place or standard output\n"
        "fails (a textfile that cannot be written is tried again each sample);\n"
        "2 for a wrong command line. A closed standard output ends it as SIGPIPE\n"
        "does.\n";
    return text;
}

}  // namespace orvex::monitor
