#include "printable_name.h"

#include <algorithm>
#include <cstdio>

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

}  // namespace

std::string printableName(const std::string &name) {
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

}  // namespace orvex::monitor
