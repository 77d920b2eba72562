#include "options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace orvex::fand {
namespace {

// Returns an error sentence, or an empty string when the value was taken.
using Apply = std::string (*)(Options &, std::string_view value);

// Which options one command line may hold together.
enum class Mode { run, restore, both, alone };

struct OptionRow {
    std::string_view name;
    bool takesValue;
    Mode mode;
    Apply apply;
    std::string_view valueName;  // for the usage text
    std::string_view help;
};

std::string setInterval(Options &o, std::string_view value) {
    double seconds = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) || seconds < kMinInterval ||
        seconds > kMaxInterval)
        return "--interval wants a number of seconds from 0.5 to 60, not \"" + std::string(value) + "\"";
    o.intervalSeconds = seconds;
    return {};
}

std::string setPath(std::string &field, std::string_view option, std::string_view value) {
    if (value.empty()) return std::string(option) + " wants a path";
    field = value;
    return {};
}

std::string none(Options &) { return {}; }

constexpr std::array kOptions{
    OptionRow{"--config", true, Mode::run,
              [](Options &o, std::string_view v) { return setPath(o.configPath, "--config", v); }, "FILE",
              "the configuration (default /etc/orvex-smc/fand.toml if it exists)"},
    OptionRow{"--interval", true, Mode::run, setInterval, "SECONDS", "seconds between decisions, 0.5 to 60"},
    OptionRow{"--state", true, Mode::both,
              [](Options &o, std::string_view v) { return setPath(o.statePath, "--state", v); }, "FILE",
              "the state file (default /run/orvex-smc/fand.state)"},
    OptionRow{"--dry-run", false, Mode::run, [](Options &o, std::string_view) { o.dryRun = true; return none(o); },
              "", "decide and print, but write nothing"},
    OptionRow{"--restore", false, Mode::restore,
              [](Options &o, std::string_view) { o.restore = true; return none(o); }, "",
              "give the fans in the state file back to the SMC, then exit"},
    OptionRow{"--help", false, Mode::alone, [](Options &o, std::string_view) { o.help = true; return none(o); }, "",
              "show this text"},
    OptionRow{"--version", false, Mode::alone,
              [](Options &o, std::string_view) { o.version = true; return none(o); }, "", "show the version"},
};

const OptionRow *findOption(std::string_view name) {
    for (const OptionRow &row : kOptions)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> args) {
    Options options;
    bool run = false, restore = false, alone = false;
    size_t given = 0;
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
        run |= row->mode == Mode::run;
        restore |= row->mode == Mode::restore;
        alone |= row->mode == Mode::alone;
        ++given;
    }
    if (alone && given > 1) return {std::nullopt, "--help and --version stand alone"};
    if (run && restore) return {std::nullopt, "--restore takes only --state"};
    return {options, {}};
}

std::string usageText() {
    std::string text =
        "Usage: smc-fand [--config FILE] [--interval SECONDS] [--state FILE] [--dry-run]\n"
        "       smc-fand --restore [--state FILE]\n"
        "       smc-fand --help | --version\n"
        "Sets each configured fan's speed from its hottest sensor through a curve,\n"
        "between the fan's own minimum and maximum, and gives the fans back to the\n"
        "SMC on SIGINT or SIGTERM.\n\n";
    for (const OptionRow &row : kOptions) {
        std::string left = "  " + std::string(row.name);
        if (row.takesValue) left += " " + std::string(row.valueName);
        left.resize(std::max<size_t>(left.size() + 2, 22), ' ');
        text += left + std::string(row.help) + "\n";
    }
    text += "\nExit status: 0 after a clean stop or restore; 1 when the SMC cannot be\n"
            "opened or a write fails at start; 2 for a wrong command line or\n"
            "configuration.\n";
    return text;
}

}  // namespace orvex::fand
