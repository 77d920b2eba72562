/*
 * Turns one DaemonStatus into the text of a metrics file, keeping no state between calls. A table
 * gives each per-fan metric its name, type, help and a function that picks the value out of a
 * FanStatus; the formatter walks the table and the fans, then adds the daemon-wide metrics by
 * hand.
 */
#include "metrics_format.h"

#include <cstdio>
#include <optional>
#include <vector>

namespace orvex::fand {
namespace {

struct Family {
    const char *name;
    const char *type;
    const char *help;
    // The value of one fan's series; nothing leaves it out.
    std::optional<double> (*value)(const FanStatus &);
};

// Carries an absent reading through as absent, so that an unknown speed is never written as 0 rpm.
std::optional<double> known(const std::optional<int> &rpm) { return rpm ? std::optional<double>(*rpm) : std::nullopt; }

// The held speed is given only in the held state, even if heldRpm still has a value. The losses
// and bad readings are given in any state.
constexpr Family kFanFamilies[] = {
    {"smc_fand_held_rpm", "gauge", "The fan speed smc-fand holds, in rpm.",
     [](const FanStatus &f) { return f.state == FanStatus::State::held ? known(f.heldRpm) : std::nullopt; }},
    {"smc_fand_actual_rpm", "gauge", "The fan's own speed at smc-fand's last decision, in rpm.",
     [](const FanStatus &f) { return known(f.actualRpm); }},
    {"smc_fand_held", "gauge", "Whether smc-fand holds the fan's speed (1) or the SMC has it (0).",
     [](const FanStatus &f) { return std::optional<double>(f.state == FanStatus::State::held ? 1 : 0); }},
    {"smc_fand_losses_total", "counter", "Read-backs that did not show the speed smc-fand held.",
     [](const FanStatus &f) { return std::optional<double>(static_cast<double>(f.losses)); }},
    {"smc_fand_bad_readings_total", "counter", "Readings of the fan's sensors that failed or were no temperature.",
     [](const FanStatus &f) { return std::optional<double>(static_cast<double>(f.badReadings)); }},
};

constexpr const char *kDecisions = "smc_fand_decisions_total";
constexpr const char *kLastVerified = "smc_fand_last_verified_decision_timestamp_seconds";

std::string number(double value) {
    // 17 significant digits bring any double back exactly; plain %g would turn 1700000001 into
    // 1.7e+09. The longest such text is about 24 characters, well within the buffer.
    char text[48];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

void appendHeader(std::string &out, const char *name, const char *type, const char *help) {
    out += std::string("# HELP ") + name + " " + help + "\n";
    out += std::string("# TYPE ") + name + " " + type + "\n";
}

}  // namespace

std::string formatMetrics(const DaemonStatus &status) {
    std::string out;
    for (const Family &family : kFanFamilies) {
        // The fans' lines are gathered first because the header must come before them, yet may be
        // written only if there is at least one.
        std::string lines;
        for (const FanStatus &fan : status.fans)
            if (std::optional<double> value = family.value(fan))
                lines +=
                    std::string(family.name) + "{fan=\"" + std::to_string(fan.index) + "\"} " + number(*value) + "\n";
        if (lines.empty()) continue;
        appendHeader(out, family.name, family.type, family.help);
        out += lines;
    }
    appendHeader(out, kDecisions, "counter", "Decisions smc-fand has made since it started.");
    out += std::string(kDecisions) + " " + std::to_string(status.decisions) + "\n";
    // Until a read-back has verified a decision there is no time to give, and a 0 would read as
    // 1970.
    if (status.lastVerifiedDecision) {
        appendHeader(out, kLastVerified, "gauge",
                     "When a read-back last showed every fan as smc-fand held it, in seconds since the epoch.");
        out += std::string(kLastVerified) + " " + number(*status.lastVerifiedDecision) + "\n";
    }
    return out;
}

}  // namespace orvex::fand
