/*
 * Turns driver text into numbers and packed names, refusing whatever does not fit. Each parser
 * first drops one trailing newline, so a second one is refused. The numeric ones share a digit
 * reader and then apply their own range.
 */
#include "sysfs_text.h"

#include "four_char_code.h"

namespace orvex::platform::sysfs {

std::string_view withoutNewline(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

namespace {

std::optional<uint64_t> digits(std::string_view text) {
    // Ten digits are enough for UINT32_MAX (4294967295) and cannot overflow 64 bits; the callers
    // check the range.
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

}  // namespace

std::optional<uint32_t> parseCount(std::string_view text) {
    auto value = digits(withoutNewline(text));
    if (!value || *value > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

std::optional<int32_t> parseSigned(std::string_view text) {
    text = withoutNewline(text);
    bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    auto value = digits(text);
    // INT32_MIN is refused, as its magnitude 2147483648 is over INT32_MAX; this keeps the negation
    // below in range.
    if (!value || *value > static_cast<uint64_t>(INT32_MAX)) return std::nullopt;
    auto magnitude = static_cast<int32_t>(*value);
    return negative ? -magnitude : magnitude;
}

std::optional<uint32_t> parseFourChars(std::string_view text) {
    text = withoutNewline(text);
    // The explicit length 2 keeps the NUL in the search set.
    if (text.size() > 4 || text.find_first_of(std::string_view("\0\n", 2)) != std::string_view::npos)
        return std::nullopt;
    char key[5] = {};
    text.copy(key, text.size());
    return smc::keyCode(key);
}

}  // namespace orvex::platform::sysfs
