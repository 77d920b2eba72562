/*
 * Turns the command line into Options and writes the help text, both from one table of options.
 * Each row has a setter that stores its value and a group that says which mode it belongs to. The
 * parser lets the setters fill the options while it notes the groups seen, and only afterwards
 * refuses groups that do not go together, so the order of the arguments does not matter to those
 * checks.
 */
#include "options.h"

#include <array>

namespace orvex::fand {
namespace {

using common::setPath;

// Which options one command line may hold together: --state goes with
// every mode, --json only with --status.
enum class Mode { run, restore, status, json, both, alone };

using Row = common::OptionRow<Options, Mode>;

// A setter returns the error line, or an empty string once the value is stored. Both ends of the
// range are accepted: 0.5 and 60 pass, 0.4 is refused. The message spells the range out, as does
// the option's help below, so a change of kMinInterval or kMaxInterval must be made there too.
std::string setInterval(Options &o, std::string_view value) {
    std::optional<double> seconds = common::finiteNumber(value);
    if (!seconds || *seconds < kMinInterval || *seconds > kMaxInterval)
        return "--interval wants a number of seconds from 0.5 to 60, not \"" + std::string(value) + "\"";
    o.intervalSeconds = seconds;
    return {};
}

// The result of a setter that cannot fail: an empty error.
std::string none(Options &) { return {}; }

// A new option needs a row here with the right group, since the group alone decides what it may be
// combined with. The synopsis in usageText is written by hand and needs the option as well.
constexpr std::array kOptions{
    Row{"--config", true, [](Options &o, std::string_view v) { return setPath(o.configPath, "--config", v); }, "FILE",
        "the configuration (default " SMC_CONFIG_DIR "/fand.toml if it exists)", Mode::run},
    Row{"--interval", true, setInterval, "SECONDS", "seconds between decisions, 0.5 to 60", Mode::run},
    Row{"--state", true, [](Options &o, std::string_view v) { return setPath(o.statePath, "--state", v); }, "FILE",
        "the state file (default /run/orvex-smc/fand.state)", Mode::both},
    Row{"--dry-run", false,
        [](Options &o, std::string_view) {
            o.dryRun = true;
            return none(o);
        },
        "", "decide as usual, but write nothing", Mode::run},
    Row{"--verbose", false,
        [](Options &o, std::string_view) {
            o.verbose = true;
            return none(o);
        },
        "", "print a line for every speed written", Mode::run},
    Row{"--textfile", true, [](Options &o, std::string_view v) { return setPath(o.textfilePath, "--textfile", v); },
        "FILE", "the metrics file for node_exporter's textfile collector", Mode::run},
    Row{"--status", false,
        [](Options &o, std::string_view) {
            o.status = true;
            return none(o);
        },
        "", "show what the running daemon holds, then exit", Mode::status},
    Row{"--json", false,
        [](Options &o, std::string_view) {
            o.json = true;
            return none(o);
        },
        "", "with --status: the same as one JSON object", Mode::json},
    Row{"--restore", false,
        [](Options &o, std::string_view) {
            o.restore = true;
            return none(o);
        },
        "", "give the fans in the state file back to the SMC, then exit", Mode::restore},
    Row{"--help", false,
        [](Options &o, std::string_view) {
            o.help = true;
            return none(o);
        },
        "", "show this text", Mode::alone},
    Row{"--version", false,
        [](Options &o, std::string_view) {
            o.version = true;
            return none(o);
        },
        "", "show the version", Mode::alone},
};

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> args) {
    Options options;
    // No flag stands for Mode::both, which is why --state passes with run, restore and status
    // options alike.
    bool run = false, restore = false, status = false, json = false, alone = false;
    // Counts every option taken, whatever its group. Without it --help with --state would pass, as
    // --state raises none of the flags.
    size_t given = 0;
    std::string error = common::takeOptions(kOptions, args, options, [&](const Row &row) {
        run |= row.group == Mode::run;
        restore |= row.group == Mode::restore;
        status |= row.group == Mode::status;
        json |= row.group == Mode::json;
        alone |= row.group == Mode::alone;
        ++given;
    });
    // The order of the checks picks the message when several apply: --help with --restore is told
    // that --help stands alone, and --restore with --status that --restore takes only --state.
    if (!error.empty()) return {std::nullopt, error};
    if (alone && given > 1) return {std::nullopt, "--help and --version stand alone"};
    if (restore && (run || status || json)) return {std::nullopt, "--restore takes only --state"};
    if (status && run) return {std::nullopt, "--status takes only --state and --json"};
    // Reached by --json alone or with run options; in both cases --status is what is lacking.
    if (json && !status) return {std::nullopt, "--json goes with --status"};
    return {options, {}};
}

std::string usageText() {
    std::string text =
        "Usage: smc-fand [--config FILE] [--interval SECONDS] [--state FILE] [--dry-run]\n"
        "                [--verbose] [--textfile FILE]\n"
        "       smc-fand --restore [--state FILE]\n"
        "       smc-fand --status [--json] [--state FILE]\n"
        "       smc-fand --help | --version\n"
        "Sets each configured fan's speed from its hottest sensor through a curve,\n"
        "between the fan's own minimum and maximum, and gives the fans back to the\n"
        "SMC on SIGINT or SIGTERM. SIGHUP has it read the configuration again.\n\n";
    text += common::optionLines(kOptions, 22);
    // These numbers are the kFailed and kUsage that main.cpp and plan_source.cpp each define for
    // themselves; a change in one place must be made in all.
    text +=
        "\nExit status: 0 after a clean stop or restore; 1 when the SMC cannot be\n"
        "opened, a write fails at start, another smc-fand holds the state file,\n"
        "--restore could not give back every record or --status finds no running\n"
        "daemon; 2 for a wrong command line or configuration, or an emulated\n"
        "profile in a folder it cannot write.\n";
    return text;
}

}  // namespace orvex::fand
