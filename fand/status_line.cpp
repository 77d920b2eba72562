/*
 * Puts the daemon's status into one line for people to read, each fan's part joined by "; ", such
 * as "fan 0: 3200 rpm for TC0P 64 °C".
 */
#include "status_line.h"

#include <cstdio>

namespace orvex::fand {
namespace {

std::string fanPart(const FanStatus &fan) {
    std::string text = "fan " + std::to_string(fan.index) + ": ";
    if (fan.state == FanStatus::State::handedBack) return text + "SMC" + (fan.why.empty() ? "" : " (" + fan.why + ")");
    // A fan without a held speed reads as starting whatever its state, which keeps the dereference
    // below valid.
    if (fan.state == FanStatus::State::starting || !fan.heldRpm) return text + "starting";
    text += std::to_string(*fan.heldRpm) + " rpm";
    if (fan.sensor.empty() || !fan.celsius) return text + ", no reading";
    char celsius[32];
    // Rounded to whole degrees.
    std::snprintf(celsius, sizeof celsius, "%.0f", *fan.celsius);
    return text + " for " + fan.sensor + " " + celsius + " °C";
}

}  // namespace

std::string statusLine(const DaemonStatus &status) {
    if (status.fans.empty()) return "no fan is controlled";
    std::string line;
    for (const FanStatus &fan : status.fans) line += (line.empty() ? "" : "; ") + fanPart(fan);
    return line;
}

}  // namespace orvex::fand
