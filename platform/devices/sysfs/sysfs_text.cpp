#include "sysfs_text.h"

#include "four_char_code.h"

namespace orvex::platform::applesmc {

std::string_view withoutNewline(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

namespace {

std::optional<uint64_t> digits(std::string_view text) {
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
    if (!value || *value > static_cast<uint64_t>(INT32_MAX)) return std::nullopt;
    auto magnitude = static_cast<int32_t>(*value);
    return negative ? -magnitude : magnitude;
}

std::optional<int32_t> parseTemperature(std::string_view text) {
    constexpr int32_t kUnsignedNegatives = 128000;  // 0x8000 as the old driver prints it
    constexpr int32_t kWrap = 256000;               // its reading of 0x10000
    auto milli = parseSigned(text);
    if (!milli || *milli >= kWrap) return std::nullopt;
    return *milli >= kUnsignedNegatives ? *milli - kWrap : *milli;
}

std::optional<uint32_t> parseFourChars(std::string_view text) {
    text = withoutNewline(text);
    if (text.size() > 4 || text.find_first_of(std::string_view("\0\n", 2)) != std::string_view::npos)
        return std::nullopt;
    char key[5] = {};
    text.copy(key, text.size());
    return smc::keyCode(key);
}

bool sp78FromMillidegrees(int32_t milli, uint8_t bytes[2]) {
    // 250 x (v >> 6) for a signed 16-bit v spans -128000 to 127750 in steps of 250.
    if (milli % 250 != 0 || milli < -128000 || milli > 127750) return false;
    auto raw = static_cast<uint16_t>(static_cast<int16_t>((milli / 250) * 64));
    bytes[0] = static_cast<uint8_t>(raw >> 8);
    bytes[1] = static_cast<uint8_t>(raw);
    return true;
}

}  // namespace orvex::platform::applesmc
