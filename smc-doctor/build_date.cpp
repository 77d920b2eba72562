/*
 * Finds a year and month in a kernel version text by trying two forms in turn. A date in
 * parentheses wins; failing that, a trailing year is paired with the nearest month name before it.
 * Both give year * 100 + month, so results compare in date order as plain integers.
 */
#include "build_date.h"

#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace orvex::doctor {

namespace {

constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool digitsAt(std::string_view text, size_t at, size_t count) {
    // This bounds check lets callers probe past the end of the text.
    if (at + count > text.size()) return false;
    for (size_t i = at; i < at + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

int numberAt(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

// "(YYYY-MM-DD)", as distributions append it.
std::optional<int> parenthesizedDate(std::string_view text) {
    for (size_t at = text.find('('); at != std::string_view::npos; at = text.find('(', at + 1)) {
        if (!digitsAt(text, at + 1, 4) || !digitsAt(text, at + 6, 2) || !digitsAt(text, at + 9, 2)) continue;
        // The digits found up to at + 10 prove that both dashes lie within the text; only the
        // closing parenthesis needs its own bounds check.
        if (text[at + 5] != '-' || text[at + 8] != '-' || at + 11 >= text.size() || text[at + 11] != ')') continue;
        int month = numberAt(text, at + 6, 2);
        // "(2025-02-02)" gives 2025 * 100 + 2 = 202502; a month out of range moves the search to
        // the next parenthesis.
        if (month >= 1 && month <= 12) return numberAt(text, at + 1, 4) * 100 + month;
    }
    return std::nullopt;
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        if (end > at) found.push_back(text.substr(at, end - at));
        at = end;
    }
    return found;
}

// The date(1) form the kernel's build writes: "... Apr  1 12:00:00 UTC 2026".
std::optional<int> buildStamp(std::string_view text) {
    std::vector<std::string_view> all = words(text);
    if (all.size() < 4) return std::nullopt;
    std::string_view year = all.back();
    if (year.size() != 4 || !digitsAt(year, 0, 4)) return std::nullopt;
    // Starts at the word before the year and goes back. For "Apr  1 12:00:00 UTC 2026" m is 3,
    // giving 2026 * 100 + 3 + 1 = 202604.
    for (size_t i = all.size() - 1; i-- > 0;)
        for (size_t m = 0; m < kMonths.size(); ++m)
            if (all[i] == kMonths[m]) return numberAt(year, 0, 4) * 100 + static_cast<int>(m) + 1;
    return std::nullopt;
}

}  // namespace

std::optional<int> buildMonth(std::string_view version) {
    if (auto date = parenthesizedDate(version)) return date;
    return buildStamp(version);
}

}  // namespace orvex::doctor
