/*
 * Turns the command line into an Options value through one table of rows, each joining an option's
 * name and help with the function that stores it. The rows are the leading options, one for each
 * output format that has an option, then the trailing ones. Parsing and the usage text share this
 * table, so a row added to it appears in both. While values are stored, a callback notes which
 * options were met; conflicts between them are judged once the whole line has been taken.
 */
#include "options.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

namespace orvex::monitor {
namespace {

// Each sample reads the SMC and may write and flush a textfile: a shorter
// wait would be a busy loop of disk flushes. Longer waits than a day are
// surely a mistake, and the bound keeps the wait's timespec far from overflow.
constexpr double kMinIntervalSeconds = 0.1;
constexpr double kMaxIntervalSeconds = 86400.0;

using Row = common::OptionRow<Options>;

// Both bounds are allowed: 0.1 and 86400 pass, 0.05 and 86401 do not. A refused value leaves `o`
// as it was.
std::string setInterval(Options &o, std::string_view value) {
    std::optional<double> seconds = common::finiteNumber(value);
    if (!seconds || *seconds < kMinIntervalSeconds || *seconds > kMaxIntervalSeconds)
        return "--interval wants a number of seconds from 0.1 to 86400, not \"" + std::string(value) + "\"";
    o.intervalSeconds = *seconds;
    return {};
}

// Before the formats' options in the usage text, and after them.
constexpr std::array kLeadingOptions{
    Row{"--once", false,
        [](Options &o, std::string_view) {
            o.once = true;
            return std::string();
        },
        "", "print one sample and exit"},
    Row{"--interval", true, setInterval, "SECONDS", "time between samples (default 2, from 0.1 to 86400)"},
};

// Shared by the row, the list below and the error text, since parseOptions matches options by
// name. The list holds this option too, or it would exclude itself.
constexpr std::string_view kSensorsConf = "--sensors-conf";
// What --sensors-conf may come with: it reads the catalog and the driver's files, nothing else.
constexpr std::string_view kWithSensorsConf[] = {kSensorsConf, "--catalog", "--help", "--version"};

constexpr std::array kTrailingOptions{
    Row{kSensorsConf, false,
        [](Options &o, std::string_view) {
            o.sensorsConf = true;
            return std::string();
        },
        "", "print a libsensors configuration naming the applesmc driver's temperatures, then exit"},
    Row{"--bundle", true, [](Options &o, std::string_view v) { return common::setPath(o.bundlePath, "--bundle", v); },
        "PATH", "load the controller bundle at PATH"},
    Row{"--catalog", true,
        [](Options &o, std::string_view v) { return common::setPath(o.catalogPath, "--catalog", v); }, "PATH",
        "read the sensor catalog at PATH"},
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

// The format's index is a template argument, so each format gets a plain function with nothing to
// capture. `o.format` points into the static table and stays valid; a format that writes no file
// ignores `value`.
template <size_t I>
std::string chooseFormat(Options &o, std::string_view value) {
    constexpr const OutputFormat &format = kOutputFormats[I];
    o.format = &format;
    return format.writesFile ? common::setPath(o.outputFile, format.option, value) : std::string();
}

// The fold over the comma operator runs in index order, so rows follow the format table. The
// default format has an empty option and gets no row.
template <size_t... I>
void addFormatOptions(std::vector<Row> &rows, std::index_sequence<I...>) {
    (
        [&] {
            const OutputFormat &format = kOutputFormats[I];
            if (!format.option.empty())
                rows.push_back(Row{format.option, format.writesFile, chooseFormat<I>, format.valueName, format.help});
        }(),
        ...);
}

// Every option, in the order of the usage text.
const std::vector<Row> &optionRows() {
    // Built on the first call and then kept, so later calls return the same rows.
    static const std::vector<Row> rows = [] {
        std::vector<Row> all(kLeadingOptions.begin(), kLeadingOptions.end());
        addFormatOptions(all, std::make_index_sequence<kOutputFormats.size()>());
        all.insert(all.end(), kTrailingOptions.begin(), kTrailingOptions.end());
        return all;
    }();
    return rows;
}

// The format an option chooses, if it chooses one.
const OutputFormat *formatOf(const Row &row) {
    for (const OutputFormat &format : kOutputFormats)
        if (!format.option.empty() && format.option == row.name) return &format;
    return nullptr;
}

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> args) {
    Options options;
    const OutputFormat *first = nullptr, *second = nullptr;  // two formats chosen, in table order
    std::string_view notWithSensorsConf;                     // the first option --sensors-conf excludes
    // Only notes what was met, so the order typed does not matter: "--json --sensors-conf" and its
    // reverse give the same message.
    std::string error = common::takeOptions(optionRows(), args, options, [&](const Row &row) {
        if (notWithSensorsConf.empty() &&
            std::find(std::begin(kWithSensorsConf), std::end(kWithSensorsConf), row.name) == std::end(kWithSensorsConf))
            notWithSensorsConf = row.name;
        const OutputFormat *format = formatOf(row);
        // Meeting the first format again is no conflict; two different ones are enough for the
        // error, so a third is not kept.
        if (!format || format == first) return;
        if (!first)
            first = format;
        else if (!second)
            second = format;
    });
    if (!error.empty()) return {std::nullopt, error};
    if (options.sensorsConf && !notWithSensorsConf.empty())
        return {std::nullopt,
                std::string(kSensorsConf) + " and " + std::string(notWithSensorsConf) + " exclude each other"};
    if (second) {
        // Both point into kOutputFormats, so the lower address is the earlier row: --prometheus
        // typed before --json is still reported as "--json and --prometheus".
        if (second < first) std::swap(first, second);
        return {std::nullopt,
                std::string(first->option) + " and " + std::string(second->option) + " exclude each other"};
    }
    return {options, {}};
}

std::string usageText() {
    std::string text =
        "Usage: smc-monitor [options]\n"
        "Shows the SMC's temperatures and fans through the controller bundle.\n\n";
    text += common::optionLines(optionRows(), 26);
    text +=
        "\nExit status: 0 when done or stopped by SIGINT or SIGTERM; 1 when the\n"
        "bundle, the catalog, the SMC, the textfile's place or standard output\n"
        "fails (a textfile that cannot be written is tried again each sample),\n"
        "or --sensors-conf finds no applesmc driver in /sys/class/hwmon;\n"
        "2 for a wrong command line. A closed standard output ends it as SIGPIPE\n"
        "does.\n";
    return text;
}

}  // namespace orvex::monitor
