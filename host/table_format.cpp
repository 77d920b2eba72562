#include <algorithm>
#include <cstdio>

#include "formats.h"

namespace orvex::monitor {
namespace {

// The characters a name shows by their C escapes; every other control
// character (C0, DEL and the C1 controls' UTF-8 bytes) shows as \xNN per
// byte, as a C string literal would give those bytes.
struct NamedEscape {
    char character;
    char letter;
};
constexpr NamedEscape kNamedEscapes[] = {{'\a', 'a'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'},
                                         {'\v', 'v'}, {'\f', 'f'}, {'\r', 'r'}, {'\\', '\\'}};

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }
// U+0080 to U+009F, which some terminals obey as controls: 0xC2 then 0x80-0x9F.
bool startsC1Control(const std::string &text, size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xc2 && i + 1 < text.size() &&
           (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80;
}

void appendHexEscape(std::string &out, unsigned char c) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", c);
    out += escape;
}

// A name as the table prints it: on one line, sending the terminal no
// control character, and a backslash doubled, so every escape reads as
// the character it stands for.
std::string printable(const std::string &name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        auto named = std::find_if(std::begin(kNamedEscapes), std::end(kNamedEscapes),
                                  [&](const NamedEscape &e) { return e.character == name[i]; });
        if (named != std::end(kNamedEscapes)) {
            out += '\\';
            out += named->letter;
        } else if (isControl(c)) {
            appendHexEscape(out, c);
        } else if (startsC1Control(name, i)) {
            appendHexEscape(out, c);
            appendHexEscape(out, static_cast<unsigned char>(name[++i]));
        } else {
            out += name[i];
        }
    }
    return out;
}

// Display width of UTF-8 text: one column per code point.
size_t columns(const std::string &text) {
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
        const std::string name = printable(row.name);
        out += "  " + name + std::string(width - columns(name) + 1, ' ') + value;
    }
}

}  // namespace

std::string formatTable(const Sample &sample) {
    size_t width = 0;
    for (const auto &group : sample.groups)
        for (const Reading &r : group) width = std::max(width, columns(printable(r.name)));
    for (const FanReading &r : sample.fans) width = std::max(width, columns(printable(r.name)));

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
