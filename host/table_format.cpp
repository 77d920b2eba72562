/*
 * Lays out a sample as plain text, with a block for each priority group and one for the fans.
 * formatTable first measures every name to get one shared width, then appendRows pads to it, so
 * values line up across all blocks.
 */
#include <algorithm>
#include <cstdio>

#include "formats.h"
#include "printable_name.h"

namespace orvex::monitor {
namespace {

// Display width of UTF-8 text: one column per code point.
size_t columns(const std::string &text) {
    // Bytes of the form 10xxxxxx continue a code point and are not counted: "°C" is three bytes
    // but two columns.
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Temperatures and fans alike: a name and a whole value.
template <typename Row>
void appendRows(std::string &out, const std::vector<Row> &rows, size_t width, const char *unit) {
    if (rows.empty()) out += "  (none)\n";
    for (const Row &row : rows) {
        char value[32];
        std::snprintf(value, sizeof value, "%6d %s\n", row.value, unit);
        const std::string name = printableName(row.name);
        // The width must cover every name as printed, since the unsigned subtraction would wrap
        // otherwise; formatTable measures the same printableName text.
        out += "  " + name + std::string(width - columns(name) + 1, ' ') + value;
    }
}

}  // namespace

std::string formatTable(const Sample &sample) {
    size_t width = 0;
    for (const auto &group : sample.groups)
        for (const Reading &r : group) width = std::max(width, columns(printableName(r.name)));
    for (const FanReading &r : sample.fans) width = std::max(width, columns(printableName(r.name)));

    std::string out;
    for (size_t g = 0; g < sample.groups.size(); ++g) {
        out += "Priority " + std::to_string(g + 1) + "\n";
        appendRows(out, sample.groups[g], width, "\u00b0C");
    }
    out += "Fans\n";
    appendRows(out, sample.fans, width, "rpm");
    return out;
}

}  // namespace orvex::monitor
