/*
 * Turns raw SMC speed values into rpm and judges whether a fan can run between two of them. NaN
 * stands for a value that is no speed, and the range checks are negated so that NaN fails them.
 */
#include "fan_limits.h"

#include <cmath>
#include <cstdio>

#include "fan_speed.h"
#include "float_value.h"

namespace orvex::fand {
namespace {

constexpr double kLowestFanMaximum = 1;  // rpm

// A reported speed as text: "2160 rpm", "0.5 rpm", "infinity", "NaN".
std::string rpmText(double rpm) { return speedText(rpm) + (std::isfinite(rpm) ? " rpm" : ""); }

}  // namespace

std::string speedText(double rpm) {
    if (std::isnan(rpm)) return "NaN";
    if (std::isinf(rpm)) return rpm > 0 ? "infinity" : "-infinity";
    char text[32];
    // Plain %g keeps six digits and would show 1234567 as 1.23457e+06, so whole numbers take %.0f.
    std::snprintf(text, sizeof text, rpm == std::trunc(rpm) && std::fabs(rpm) < 1e15 ? "%.0f" : "%g", rpm);
    return text;
}

double reportedRpm(const SMCValue &value) {
    return smc::fanSpeedRpm(smc::keyCode(value.type), value.bytes, value.size).value_or(NAN);
}

std::string unusableLimits(double minimum, double maximum) {
    if (!(maximum >= kLowestFanMaximum && maximum <= kHighestFanMaximum))
        return "its maximum of " + rpmText(maximum) + " is no fan's (1 to " + rpmText(kHighestFanMaximum) + ")";
    if (!(minimum >= 0)) return "its minimum of " + rpmText(minimum) + " is no fan's (0 rpm or more)";
    // An infinite minimum passes the check above and is caught here, as the maximum is finite by
    // now.
    if (minimum > maximum) return "its minimum of " + rpmText(minimum) + " is above its maximum of " + rpmText(maximum);
    return {};
}

}  // namespace orvex::fand
