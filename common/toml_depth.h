// How deeply a TOML text nests, found before toml++ parses it: toml++ builds
// and frees its tables recursively, so a file of thousands of dotted
// segments ([a.a.a...], a.a.a... = 1) overflows the stack. A value's level
// is one for each segment of its table header and of its key (dotted keys
// in inline tables too) and one for each inline array or table around it.
// Strings (basic, literal and their multi-line forms) and comments are
// skipped as TOML reads them. One pass, linear in the size, stopping at the
// first line past the limit.
#pragma once

#include <optional>
#include <string_view>

namespace orvex::common {

// The line (from 1) where `text` first nests deeper than `limit` levels, or
// nothing. In text that is not TOML the count is exact up to the first fault,
// where toml++ stops too.
std::optional<int> lineNestedDeeper(std::string_view text, int limit);

}  // namespace orvex::common
