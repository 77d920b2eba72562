/*
 * Reads a fan's keys again after a write and says whether the SMC still shows what was set. For
 * the target method the forced mode is checked before the speed; for the minimum method only the
 * speed is. A key that cannot be read gives failed, which is kept apart from lost, where the read
 * worked but showed something else.
 */
#include "read_back.h"

#include <cmath>

#include "fan_limits.h"
#include "held_bytes.h"

namespace orvex::fand {
namespace {

// The mode's name in a line: the fan's own key, or its bit of the shared one.
std::string modeName(int index, ForcedBy forcedBy) {
    const std::string key = modeKey(index, forcedBy);
    return forcedBy == ForcedBy::sharedBits ? "\"" + key + "\" bit " + std::to_string(index) : key;
}

// What a mode value reads, as its line shows it: the own key's number, or the fan's bit.
std::string modeText(const SMCValue &mode, int index, ForcedBy forcedBy) {
    // A bit that cannot be told from the value is shown as 0.
    if (forcedBy == ForcedBy::sharedBits) return forcedIn(mode, index, forcedBy).value_or(false) ? "1" : "0";
    return std::to_string(smc::unsignedValue(mode));
}

}  // namespace

// Compares in whole rpm: 2000.4 holds 2000, but 2000.5 rounds to 2001 and does not. The finite and
// size tests come first because lround has no defined result for a value that does not fit a long.
bool holdsSpeed(const SMCValue &value, int rpm) {
    const double read = reportedRpm(value);
    return std::isfinite(read) && std::fabs(read) < 1e9 && std::lround(read) == rpm;
}

ReadBack readBack(FanKeys &keys, int index, Method method, const FanLimits &limits, int rpm) {
    ReadBack back;
    auto failed = [&back](std::string problem) {
        back.result = ReadBack::Result::failed;
        back.text = std::move(problem);
        return back;
    };
    std::string lost;
    if (method == Method::target) {
        SMCValue mode;
        if (std::string problem = keys.readValue(modeKey(index, limits.forcedBy), mode); !problem.empty())
            return failed(problem);
        // Comparing with true also counts a mode that gives no answer as lost.
        if (forcedIn(mode, index, limits.forcedBy) != true) {
            back.modeLost = true;
            lost = modeName(index, limits.forcedBy) + " reads " + modeText(mode, index, limits.forcedBy) + ", not 1";
        }
    }
    // The limits serve here only for the key's name; the value is read afresh.
    const SMCValue &speedKey = method == Method::minimum ? limits.minimum : limits.target;
    SMCValue speed;
    if (std::string problem = keys.readValue(speedKey.key, speed); !problem.empty()) return failed(problem);
    const std::string written = std::to_string(rpm);
    if (!holdsSpeed(speed, rpm))
        lost += (lost.empty() ? "" : "; ") + std::string(speedKey.key) + " reads " + speedText(reportedRpm(speed)) +
                ", not " + written;
    back.result = lost.empty() ? ReadBack::Result::held : ReadBack::Result::lost;
    back.text = lost.empty() ? std::string(speedKey.key) + " holds " + written : lost;
    return back;
}

}  // namespace orvex::fand
