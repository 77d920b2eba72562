/*
 * Turns the command line into an Options value and prints the help, both from one table of rows.
 * An option added to the table is therefore parsed and listed in the help without a second edit.
 */
#include "options.h"

#include "option_table.h"

namespace orvex::doctor {

namespace {

using Row = common::OptionRow<Options>;

const Row kOptions[] = {
    {"--json", false,
     [](Options &o, std::string_view) {
         o.json = true;
         return std::string();
     },
     "", "print the findings and problems as one JSON object"},
    {"--help", false,
     [](Options &o, std::string_view) {
         o.help = true;
         return std::string();
     },
     "", "print this help and exit"},
    {"-h", false,
     [](Options &o, std::string_view) {
         o.help = true;
         return std::string();
     },
     "", "the same as --help"},
};

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> args) {
    ParsedOptions parsed;
    // main looks at the error before the options, so whatever was set ahead of a wrong argument is
    // not acted on.
    parsed.error = common::takeOptions(kOptions, args, parsed.options, [](const Row &) {});
    return parsed;
}

// The exit statuses are written out by hand and must follow main's.
std::string usageText() {
    return "Usage: smc-doctor [--json]\n"
           "Says what this machine's SMC driver offers, what works, and why not.\n\n" +
           common::optionLines(kOptions, 12) +
           "\nExit status: 0 when everything the driver offers works, 1 when something is missing, 2 on a wrong "
           "command line.\n";
}

}  // namespace orvex::doctor
