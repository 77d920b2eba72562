/*
 * Builds the report by appending to one string: statusReport() writes the heading, then a block of
 * rows for each fan. The helpers turn optional values and readings into words first, so row() only
 * has to align finished text.
 */
#include "status_report.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace orvex::fand {
namespace {

std::string timeText(const std::optional<double> &seconds) {
    // Only an unset time is "never"; 0 is a real time and prints as 1970-01-01T00:00:00Z. The
    // range test that follows is negated so that NaN, which fails every comparison, also ends up
    // as plain seconds.
    if (!seconds) return "never";
    // Past what time_t and a calendar hold (the status file refuses such times).
    if (!(*seconds >= 0 && *seconds < 253402300800.0)) return "at " + std::to_string(*seconds) + " s";
    // Rounding down drops the fraction: 64.9 prints as 1970-01-01T00:01:04Z.
    const auto whole = static_cast<std::time_t>(std::floor(*seconds));
    std::tm utc{};
    char text[64];
    if (!gmtime_r(&whole, &utc) || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
        return "at " + std::to_string(*seconds) + " s";
    return text;
}

std::string rpmText(const std::optional<int> &rpm) { return rpm ? std::to_string(*rpm) + " rpm" : "none"; }

std::string readingText(const FanStatus &fan) {
    // A reading needs both its sensor and its value; with either one absent the row says "none".
    if (fan.sensor.empty() || !fan.celsius) return "none";
    char celsius[32];
    std::snprintf(celsius, sizeof celsius, "%.1f", *fan.celsius);
    return fan.sensor + " at " + celsius + " °C";
}

std::string row(const char *name, const std::string &value) {
    char padded[32];
    // Two spaces and a name padded to 15 put each value after 17 characters: "state" is followed
    // by ten spaces, "last verified" by two.
    std::snprintf(padded, sizeof padded, "  %-15s", name);
    return padded + value + "\n";
}

}  // namespace

std::string statusReport(const DaemonStatus &status, pid_t pid) {
    std::string text = "smc-fand is running (pid " + std::to_string(pid) +
                       "), last verified decision: " + timeText(status.lastVerifiedDecision) + "\n";
    if (status.fans.empty()) text += "no fan is controlled\n";
    for (const FanStatus &fan : status.fans) {
        text += "fan " + std::to_string(fan.index) + "\n";
        text += row("state", std::string(stateName(fan.state)) + (fan.why.empty() ? "" : " (" + fan.why + ")"));
        text += row("method", methodName(fan.method));
        text += row("driven by", readingText(fan));
        text += row("held speed", rpmText(fan.heldRpm));
        text += row("actual speed", rpmText(fan.actualRpm));
        text += row("bad readings", std::to_string(fan.badReadings));
        text += row("losses", std::to_string(fan.losses));
        text += row("last verified", timeText(fan.verified));
    }
    return text;
}

}  // namespace orvex::fand
