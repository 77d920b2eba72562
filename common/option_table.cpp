/*
 * The parts of command-line handling that do not depend on a program's settings type: splitting an
 * argument, checking values and laying out messages.
 */
#include "option_table.h"

#include <charconv>
#include <cmath>

namespace orvex::common {

OptionArgument splitArgument(std::string_view arg) {
    if (arg == "-h") return {"--help", std::nullopt};
    // Splits at the first '=' only, so "--a=b=c" has the value "b=c", and "--a=" has an empty
    // value rather than none.
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos)
        return {arg.substr(0, eq), arg.substr(eq + 1)};
    return {arg, std::nullopt};
}

std::optional<double> finiteNumber(std::string_view text) {
    double number = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Trailing text as in "5s" leaves `end` short of the text's end; "inf" and "nan" do parse,
    // hence the isfinite test.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

std::string setPath(std::string &field, std::string_view option, std::string_view value) {
    if (value.empty()) return std::string(option) + " wants a path";
    field = value;
    return {};
}

std::string wrongCommandLine(std::string_view program, std::string_view error) {
    return std::string(program) + ": " + std::string(error) + "\nTry '" + std::string(program) + " --help'.\n";
}

std::string optionLine(std::string_view name, std::string_view valueName, std::string_view help, size_t column) {
    std::string left = "  " + std::string(name);
    if (!valueName.empty()) left += " " + std::string(valueName);
    // With column 20, 8 characters are padded to 20 and 25 to 27.
    left.resize(std::max<size_t>(left.size() + 2, column), ' ');
    return left + std::string(help) + "\n";
}

}  // namespace orvex::common
