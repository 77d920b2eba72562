// A key or type code as text, for the trace, the emulator's profiles, the
// key listing and anything else that shows a key or type a device was
// given. Printable ASCII stands for itself; every other byte, and the quote
// and backslash that profiles and listings use, is written "\xNN", so a
// listing replays as the profile it came from and no control byte reaches a
// terminal.
#pragma once

#include <cstdint>
#include <string>

namespace orvex::smc {

// Whether byte `c` of a code is written as "\xNN".
constexpr bool isEscapedInCodeText(unsigned char c) { return c < 0x20 || c >= 0x7f || c == '\\' || c == '"'; }

// The longest text of one byte: "\xNN".
inline constexpr int kMaxCodeByteText = 4;

// Writes byte `c` as code text into `out` (room for kMaxCodeByteText) and
// returns how many characters it took.
constexpr int codeByteText(unsigned char c, char *out) {
    constexpr char kDigits[] = "0123456789abcdef";
    if (!isEscapedInCodeText(c)) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    out[0] = '\\';
    out[1] = 'x';
    out[2] = kDigits[c >> 4];
    out[3] = kDigits[c & 0xf];
    return kMaxCodeByteText;
}

// All four characters of `code`, most significant first, NULs included.
inline std::string escapeCode(uint32_t code) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char text[kMaxCodeByteText];
        out.append(text, static_cast<size_t>(codeByteText(static_cast<unsigned char>(code >> shift), text)));
    }
    return out;
}

}  // namespace orvex::smc
