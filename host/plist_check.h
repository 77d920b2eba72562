// A property list's bytes checked before Foundation parses them. Foundation's
// parsers recurse once per level of nesting and overflow the stack on a deep
// file, and its binary reader raises (ending the process) on a damaged file
// or one whose objects refer to themselves; a file that passes here has none
// of that.
#pragma once

#include <string>
#include <string_view>

namespace orvex::monitor {

// Far deeper than a catalog needs (a sensor's name sits at level 4).
inline constexpr int kPlistDepthLimit = 16;

// Empty when Foundation may parse `bytes`, else the reason, to follow the
// file's name: "is nested deeper than 16 levels", "holds a reference cycle"
// or "is not a property list (...)". The XML, binary and old-style formats
// are checked, each in one pass, linear in the size; GNUstep's serialized
// form is refused.
std::string checkPropertyList(std::string_view bytes, int depthLimit = kPlistDepthLimit);

}  // namespace orvex::monitor
