#include "plist_check.h"

#include "plist_scan.h"

namespace orvex::monitor {

namespace {

enum class Format { xml, binary, oldStyle, serialized };

// Foundation's own choice of parser: the binary magic; a first byte of 0 or
// 1 for its serialized form; "<?" after leading blanks for XML; else the
// old-style text format.
Format formatOf(std::string_view bytes) {
    if (bytes.starts_with("bplist00")) return Format::binary;
    if (!bytes.empty() && (bytes[0] == '\0' || bytes[0] == '\1')) return Format::serialized;
    size_t start = 0;
    while (start < bytes.size() && static_cast<unsigned char>(bytes[start]) <= ' ') ++start;
    return bytes.substr(start).starts_with("<?") ? Format::xml : Format::oldStyle;
}

}  // namespace

std::string checkPropertyList(std::string_view bytes, int depthLimit) {
    PlistScan scan;
    switch (formatOf(bytes)) {
    case Format::xml: scan = scanXmlPlist(bytes, depthLimit); break;
    case Format::binary: scan = scanBinaryPlist(bytes, depthLimit); break;
    case Format::oldStyle: scan = scanOldStylePlist(bytes, depthLimit); break;
    case Format::serialized: return "is not a property list (GNUstep's serialized form is not read)";
    }
    if (!scan.error.empty()) return scan.error;
    if (scan.depth > depthLimit) return "is nested deeper than " + std::to_string(depthLimit) + " levels";
    return {};
}

}  // namespace orvex::monitor
