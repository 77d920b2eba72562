// The format-specific halves of plist_check: each scanner walks one format's
// bytes and reports how deeply its values nest. A value is one level, and
// the members of an array or dictionary (keys included) one level below it;
// in XML every element is a level, whatever its name, below the <plist> root.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace orvex::monitor {

struct PlistScan {
    int depth = 0;      // the deepest level seen; a scanner stops past the limit
    std::string error;  // set when the bytes cannot be vouched for
};

// The open containers and the deepest level so far, for the text formats.
class Levels {
public:
    void value() { deepest_ = std::max(deepest_, open_ + 1); }  // a value that holds nothing
    void enter() { deepest_ = std::max(deepest_, ++open_); }    // a container opens
    void leave() { open_ = std::max(open_ - 1, 0); }            // one closes (extra closes fail to parse)
    int deepest() const { return deepest_; }

private:
    int open_ = 0, deepest_ = 0;
};

PlistScan scanXmlPlist(std::string_view text, int depthLimit);
PlistScan scanOldStylePlist(std::string_view text, int depthLimit);
// Also checks every length, offset and reference, and refuses cycles.
PlistScan scanBinaryPlist(std::string_view bytes, int depthLimit);

}  // namespace orvex::monitor
