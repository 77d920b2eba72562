// The trace reader: strict CSV, one row per line, every field checked
// against its bounds, the first fault reported with its file and line.
#include "trace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "regular_file.h"

namespace orvex::fanquality {

namespace {

constexpr std::string_view kHeader = "seconds,cpu_watts,gpu_watts";

// Empty fields are kept: "5,,7" gives three, the middle one empty, and a trailing comma gives an
// empty last one. The views point into the caller's text and live no longer than it does.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (true) {
        const size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

// A plain decimal number within [0, limit]: digits, an optional fraction;
// no sign, exponent, blank, "inf" or "nan".
std::optional<double> parseNumber(std::string_view field, double limit) {
    if (field.empty() || field.size() > 32) return std::nullopt;
    // Checked before from_chars, which would itself accept a minus sign, "inf" or "nan".
    if (!std::all_of(field.begin(), field.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value, std::chars_format::fixed);
    // The whole field must be consumed: "1.2.3" passes the character check, but parsing stops at
    // the second point and the field is refused.
    if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(value)) return std::nullopt;
    if (value < 0 || value > limit) return std::nullopt;
    return value;
}

// Holds the state that has to last from row to row: the latest times, for the order check, and the
// line numbers needed by checks that can only be made at the end. It is meant for one run, since
// nothing resets these.
class Parser {
public:
    explicit Parser(const std::string &path) : path_(path) {}

    TraceParse run(std::string_view text) {
        TraceParse result;
        bool headerSeen = false;
        size_t lineNumber = 0;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // A last line without a newline still counts; start then lands past the end of the
            // text and the loop stops.
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            start = end + 1;
            // Counted before blank lines and # comments are skipped, so a reported number matches
            // the line in the file.
            currentLine_ = ++lineNumber;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty() || line.front() == '#') continue;
            std::string error;
            if (!headerSeen) {
                if (line != kHeader) error = "the first row is not \"" + std::string(kHeader) + "\"";
                headerSeen = true;
            } else {
                error = row(line, result.trace);
            }
            if (!error.empty()) return fail(lineNumber, error);
        }
        if (!headerSeen) return fail(std::max<size_t>(lineNumber, 1), "no header row");
        if (result.trace.rows.size() < 2)
            return fail(lineNumber, "fewer than two rows: a trace needs a start and an end");
        // Needed because runPolicy settles the machine at the power of time 0, and powerAt gives
        // zero watts for a time before the first row.
        if (result.trace.rows.front().seconds != 0) return fail(firstRowLine_, "the first row is not at 0 seconds");
        // Checked only here, as the last row is not known while reading. runPolicy's loop stops
        // short of the duration, so a later resume would not be played.
        if (result.trace.resume && result.trace.resume->seconds >= result.trace.duration()) {
            return fail(resumeLine_, "the resume is not before the last row");
        }
        return result;
    }

private:
    TraceParse fail(size_t line, const std::string &what) const {
        // The trace is returned empty, so rows read before the fault are not handed on.
        return {{}, path_ + ":" + std::to_string(line) + ": " + what};
    }

    // Adds one row to the trace and returns an empty string, or returns the fault and leaves the
    // trace as it was.
    std::string row(std::string_view line, Trace &trace) {
        const std::vector<std::string_view> fields = splitFields(line);
        if (fields.size() != 3) return "a row has 3 fields, this one " + std::to_string(fields.size());
        const std::optional<double> seconds = parseNumber(fields[0], kTraceSecondsLimit);
        if (!seconds) return "seconds is not a number from 0 to " + std::to_string(long(kTraceSecondsLimit));
        // Power rows strictly increase; a resume may share its time with the
        // power row before or after it.
        const bool isResume = fields[1] == "resume";
        // Two times are kept so that a resume can share a power row's time on either side. With
        // power at 0, a resume at 10 and then power at 10 is accepted, since 10 is not below 10
        // and is above the last power time, 0. A second power row at 10 is refused.
        if (*seconds < lastSeconds_ || (!isResume && *seconds <= lastPowerSeconds_)) return "seconds do not increase";
        if (isResume) {
            if (trace.resume) return "a second resume row";
            if (trace.rows.empty()) return "a resume before the first row";
            Resume resume{*seconds, false, 0};
            if (fields[2] != "automatic") {
                const std::optional<double> rpm = parseNumber(fields[2], kTraceRpmLimit);
                if (!rpm) return "a resume is \"automatic\" or the forced rpm, from 0 to 20000";
                resume.forced = true;
                resume.forcedRpm = *rpm;
            }
            trace.resume = resume;
            resumeLine_ = currentLine_;
            lastSeconds_ = *seconds;
            return {};
        }
        const std::optional<double> cpu = parseNumber(fields[1], kTraceWattsLimit);
        const std::optional<double> gpu = parseNumber(fields[2], kTraceWattsLimit);
        if (!cpu || !gpu) return "watts are numbers from 0 to 500";
        // Tested before the row is added, so the trace never grows past the limit.
        if (trace.rows.size() >= kTraceRowLimit) return "more than 100000 rows";
        if (trace.rows.empty()) firstRowLine_ = currentLine_;
        trace.rows.push_back({*seconds, *cpu, *gpu});
        lastSeconds_ = lastPowerSeconds_ = *seconds;
        return {};
    }

    // A reference, not a copy: the path must outlive the parser, as it does in parseTrace, where
    // the parser is a temporary.
    const std::string &path_;
    // Below the smallest time parseNumber accepts, so that a first row at 0 counts as an increase.
    double lastSeconds_ = -1, lastPowerSeconds_ = -1;
    size_t currentLine_ = 0, firstRowLine_ = 0, resumeLine_ = 0;
};

}  // namespace

std::vector<double> Trace::powerAt(double seconds) const {
    // Finds the first row strictly later than the time; the row before it is in force. With rows
    // at 0 and 10, 9.9 gives the first and 10 the second, and times past the end keep the last
    // row's power. The search relies on the increasing order the parser enforces.
    auto after = std::upper_bound(rows.begin(), rows.end(), seconds,
                                  [](double s, const TraceRow &row) { return s < row.seconds; });
    if (after == rows.begin()) return {0, 0};
    const TraceRow &row = *(after - 1);
    return {row.cpuWatts, row.gpuWatts};
}

TraceParse parseTrace(std::string_view text, const std::string &path) { return Parser(path).run(text); }

TraceParse readTrace(const std::string &path) {
    const files::FileContents file = files::readRegularFile(path, kTraceFileLimit);
    // A read fault concerns the file as a whole, so it carries the path without a line number.
    if (!file.error.empty()) return {{}, path + ": " + file.error};
    TraceParse result = parseTrace(file.bytes, path);
    if (result.error.empty()) {
        // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole path is
        // the name.
        std::string name = path.substr(path.find_last_of('/') + 1);
        // The length test leaves a file called just ".csv" with its name instead of an empty one.
        if (name.size() > 4 && name.ends_with(".csv")) name.resize(name.size() - 4);
        result.trace.name = name;
    }
    return result;
}

}  // namespace orvex::fanquality
