/*
 * Converts file text to numbers and back, and key bytes to numbers and back, without keeping
 * state. The two strict parsers deal with the sign themselves and leave the rest to digits, which
 * refuses stray characters and overflow alike. Since parseSigned does not say which it was, a
 * caller passes the same text to signedError for the error code.
 */
#include "sysfs_values.h"

#include "four_char_code.h"
#include "little_endian_single.h"
#include "sysfs_text.h"

#include <cerrno>
#include <climits>

namespace orvex::test::sysfs {

namespace {

// The digits of a kernel decimal from `from`, with its one trailing newline
// removed as the driver's own files end.
std::optional<unsigned long> digits(const std::string &text, size_t from) {
    // from may be 1 only for non-empty text, as substr throws past the end. A lone sign leaves
    // nothing and is refused, and so is a second sign, by the digit check.
    std::string_view number = platform::sysfs::withoutNewline(std::string_view(text).substr(from));
    if (number.empty()) return std::nullopt;
    unsigned long value = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<unsigned long>(c - '0');
        // Tested before multiplying, as unsigned arithmetic would wrap unnoticed. With a 64-bit
        // long, 1844674407370955161 can still take a 5 but not a 6.
        if (value > (ULONG_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<unsigned long> parseUnsigned(const std::string &text) {
    return digits(text, !text.empty() && text[0] == '+' ? 1 : 0);
}

std::optional<long> parseSigned(const std::string &text) {
    bool negative = !text.empty() && text[0] == '-';
    auto magnitude = digits(text, !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0);
    if (!magnitude) return std::nullopt;
    if (negative) {
        // The negative side reaches one further than the positive. That last magnitude does not
        // fit in a long before negation, so LONG_MIN is returned by name.
        if (*magnitude > static_cast<unsigned long>(LONG_MAX) + 1) return std::nullopt;
        return *magnitude == static_cast<unsigned long>(LONG_MAX) + 1 ? LONG_MIN : -static_cast<long>(*magnitude);
    }
    if (*magnitude > static_cast<unsigned long>(LONG_MAX)) return std::nullopt;
    return static_cast<long>(*magnitude);
}

int signedError(const std::string &text) {
    size_t from = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    std::string_view number = platform::sysfs::withoutNewline(std::string_view(text).substr(from));
    // Looks at the form alone, not the range, so it has meaning only after parseSigned failed:
    // twenty nines give ERANGE, "12x" and "-" give EINVAL.
    bool wellFormed = !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
    return wellFormed ? ERANGE : EINVAL;
}

unsigned long leadingDigits(const std::string &text) {
    unsigned long value = 0;
    for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    return value;
}

std::string line(long value) { return std::to_string(value) + "\n"; }

uint32_t bigEndian(const std::string &bytes) {
    uint32_t value = 0;
    // Without the cast a byte from 0x80 up could be sign-extended where char is signed, and its
    // ones would overwrite the bytes before it. An empty string gives 0; beyond four bytes only
    // the last four count.
    for (char c : bytes) value = (value << 8) | static_cast<uint8_t>(c);
    return value;
}

unsigned long floatRpm(const std::string &bytes) {
    const float value = smc::littleEndianSingle(bytes.data());
    if (!(value >= 1.0f)) return 0;  // negative, below 1, or not a number
    // Comes before the cast, which is undefined for a float the integer type cannot hold. The
    // bound is 2^32 because a float cannot represent UINT32_MAX exactly.
    if (value >= 4294967296.0f) return UINT32_MAX;
    return static_cast<unsigned long>(value);
}

std::string floatBytes(unsigned long rpm) {
    std::string bytes(4, '\0');
    // A single holds whole numbers exactly up to 16777216; larger speeds may be rounded.
    smc::putLittleEndianSingle(static_cast<float>(rpm), bytes.data());
    return bytes;
}

std::string codeText(uint32_t code) {
    char text[5];
    smc::keyText(code, text);
    return text;  // up to the first NUL
}

}  // namespace orvex::test::sysfs
