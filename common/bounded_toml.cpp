/*
 * Text passes a nesting check before toml++ parses it, and a failure of either step is returned as
 * a "PATH:LINE: " message, so callers need no handler for parse_error.
 */
#include "bounded_toml.h"

#include <cstdio>

#include "toml_depth.h"

namespace orvex::common {

std::string oneLine(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Where char is signed, a byte from 0x80 up would compare below 0x20 and be escaped; the
        // cast lets UTF-8 text through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
            continue;
        }
        // Room for the four characters of \xNN and the NUL.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        out += escaped;
    }
    return out;
}

ParsedToml parseBoundedToml(std::string_view text, const std::string &path) {
    if (std::optional<int> line = lineNestedDeeper(text, kTomlDepthLimit))
        return {std::nullopt, path + ":" + std::to_string(*line) + ": nested deeper than " +
                                  std::to_string(kTomlDepthLimit) + " levels of tables, keys and lists"};
    try {
        return {toml::parse(text, path), {}};
    } catch (const toml::parse_error &error) {
        return {std::nullopt,
                path + ":" + std::to_string(error.source().begin.line) + ": not TOML: " + oneLine(error.description())};
    }
}

}  // namespace orvex::common
