// A program's command line as a table: each row names an option, says
// whether a value follows it, takes the value into the program's settings
// and says what the option does for --help. Values follow their option as
// the next argument or after '=' (--interval=5); "-h" is --help.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvex::common {

template <class Settings>
struct ParsedCommandLine {
    std::optional<Settings> options;  // absent when the command line is wrong
    std::string error;                // why, in one sentence
};

// For a program that groups none of its options.
struct NoGroup {};

template <class Settings, class Group = NoGroup>
struct OptionRow {
    std::string_view name;
    bool takesValue;
    // Returns an error sentence, or an empty string when the value was taken.
    std::string (*apply)(Settings &, std::string_view value);
    std::string_view valueName;  // for the usage text
    std::string_view help;
    Group group{};  // which options the program allows together
};

// One argument as given: the option's name and the value after its '=', if any.
struct OptionArgument {
    std::string_view name;
    std::optional<std::string_view> inlineValue;
};
OptionArgument splitArgument(std::string_view arg);

// The whole of `text` as a finite decimal number, or nothing.
std::optional<double> finiteNumber(std::string_view text);
// Takes a path that must not be empty into `field`.
std::string setPath(std::string &field, std::string_view option, std::string_view value);

// What `program` says on standard error for a wrong command line: why, and
// where its help is.
std::string wrongCommandLine(std::string_view program, std::string_view error);

// One option's line of the usage text, its help starting at `column` (or two
// blanks after a longer name and value).
std::string optionLine(std::string_view name, std::string_view valueName, std::string_view help, size_t column);

// Takes `args` into `settings` by `rows`, calling `taken(row)` after each
// option taken. Returns the first error sentence, or an empty string.
template <class Rows, class Settings, class Taken>
std::string takeOptions(const Rows &rows, std::span<const std::string_view> args, Settings &settings, Taken taken) {
    for (size_t i = 0; i < args.size(); ++i) {
        const OptionArgument arg = splitArgument(args[i]);
        auto row = std::find_if(std::begin(rows), std::end(rows), [&](const auto &r) { return r.name == arg.name; });
        if (row == std::end(rows)) return "unknown argument \"" + std::string(args[i]) + "\"";
        std::string_view value;
        if (row->takesValue) {
            if (arg.inlineValue)
                value = *arg.inlineValue;
            else if (i + 1 < args.size())
                value = args[++i];
            else
                return std::string(row->name) + " wants a value";
        } else if (arg.inlineValue) {
            return std::string(row->name) + " takes no value";
        }
        if (std::string error = row->apply(settings, value); !error.empty()) return error;
        taken(*row);
    }
    return {};
}

// The usage text's lines of `rows`, in their order.
template <class Rows>
std::string optionLines(const Rows &rows, size_t column) {
    std::string text;
    for (const auto &row : rows) text += optionLine(row.name, row.takesValue ? row.valueName : "", row.help, column);
    return text;
}

}  // namespace orvex::common
