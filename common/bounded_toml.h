// A TOML file's text parsed by toml++, bounded in depth first (toml_depth.h)
// so that no file can overflow the stack, with any fault as one line.
#pragma once

#include <toml++/toml.h>

#include <optional>
#include <string>
#include <string_view>

namespace orvex::common {

// Deeper than this a file we read is refused before toml++ sees it; ours
// nest at most four levels.
inline constexpr int kTomlDepthLimit = 16;

struct ParsedToml {
    std::optional<toml::table> root;
    std::string error;  // "PATH:LINE: ..." when `root` is empty
};

ParsedToml parseBoundedToml(std::string_view text, const std::string &path);

// `text` with every control character as \xNN, so that a fault quoting a
// file's text stays one line.
std::string oneLine(std::string_view text);

}  // namespace orvex::common
