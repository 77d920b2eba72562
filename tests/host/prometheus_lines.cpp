/*
 * Reads a Prometheus text line by line and turns its samples into Series, checking on the way the
 * rules that span lines. parsePrometheusText() handles comment lines itself and gives the others
 * to sample(), which shares an index with name() so that each goes on where the other stopped. A
 * non-empty `error` ends the loop, so the caller must pass it in empty and can rely on the
 * returned series only if it stays so.
 */
#include "prometheus_lines.h"

#include <charconv>
#include <set>
#include <sstream>

namespace orvex::monitor::test {
namespace {

bool isNameChar(char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (!first && c >= '0' && c <= '9');
}

// Reads a metric or label name at `i`; empty when none.
std::string name(const std::string &line, size_t &i) {
    // `i` ends on the first character outside the name, or stays put when there is none: "9a"
    // gives "" because a digit cannot come first.
    size_t start = i;
    while (i < line.size() && isNameChar(line[i], i == start)) ++i;
    return line.substr(start, i - start);
}

// Parses one sample line; returns the fault, or an empty string.
std::string sample(const std::string &line, Series &out) {
    size_t i = 0;
    out.name = name(line, i);
    if (out.name.empty()) return "no metric name";
    if (i < line.size() && line[i] == '{') {
        ++i;
        while (i < line.size() && line[i] != '}') {
            std::string label = name(line, i);
            if (label.empty() || line.compare(i, 2, "=\"") != 0) return "bad label";
            i += 2;
            std::string value;
            // An escape moves `i` twice, once in the body and once in the loop header, so an
            // escaped quote does not end the value.
            for (; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] != '\\') {
                    value += line[i];
                    continue;
                }
                if (++i == line.size()) return "label value ends in a backslash";
                if (line[i] == 'n')
                    value += '\n';
                else if (line[i] == '\\' || line[i] == '"')
                    value += line[i];
                else
                    return "unknown escape in a label value";
            }
            if (i == line.size()) return "unterminated label value";
            ++i;
            if (!out.labels.emplace(label, value).second) return "label " + label + " twice";
            if (i < line.size() && line[i] == ',') ++i;
        }
        if (i == line.size()) return "unterminated label set";
        ++i;
    }
    if (i == line.size() || line[i] != ' ') return "no blank before the value";
    ++i;
    const char *begin = line.data() + i, *end = line.data() + line.size();
    // from_chars() skips no blanks, so a second blank before the number ends in "no value".
    auto [stop, ec] = std::from_chars(begin, end, out.value);
    if (ec != std::errc()) return "no value";
    if (stop != end) return "text after the value (a timestamp?)";
    return {};
}

}  // namespace

std::vector<Series> parsePrometheusText(const std::string &text, std::string &error) {
    std::vector<Series> all;
    if (!text.empty() && text.back() != '\n') error = "the text does not end in a newline";
    // `finished` takes a family once another follows it: with samples of a, b, a, the second a is
    // found there and reported.
    std::set<std::string> typed, finished, seen;
    std::string current;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; error.empty() && std::getline(in, line); ++number) {
        std::string where = "line " + std::to_string(number) + " \"" + line + "\": ";
        if (line.starts_with("# TYPE ")) {
            size_t i = 7;
            std::string family = name(line, i);
            // The rest must be exactly " gauge"; another type or a trailing blank is a fault.
            if (family.empty() || line.substr(i) != " gauge") error = where + "bad TYPE line";
            if (!typed.insert(family).second) error = where + "family typed twice";
            continue;
        }
        if (line.starts_with("# HELP ")) continue;
        if (line.starts_with("#") || line.empty()) {
            error = where + "stray comment or empty line";
            continue;
        }
        Series series;
        if (std::string fault = sample(line, series); !fault.empty()) {
            error = where + fault;
            continue;
        }
        if (!typed.count(series.name)) error = where + "sample before its TYPE line";
        if (series.name != current) {
            if (!current.empty()) finished.insert(current);
            if (finished.count(series.name)) error = where + "family not kept together";
            current = series.name;
        }
        // The map keeps labels sorted, so {a="1",b="2"} and {b="2",a="1"} make the same id and
        // count as a repeat.
        std::string id = series.name;
        for (const auto &[k, v] : series.labels) id += "\n" + k + "=" + v;
        if (!seen.insert(id).second) error = where + "series written twice";
        all.push_back(std::move(series));
    }
    return all;
}

// Whole label maps are compared, so a series with one label more than asked for does not match.
std::optional<double> valueOf(const std::vector<Series> &series, const std::string &name,
                              const std::map<std::string, std::string> &labels) {
    for (const Series &s : series)
        if (s.name == name && s.labels == labels) return s.value;
    return std::nullopt;
}

}  // namespace orvex::monitor::test
