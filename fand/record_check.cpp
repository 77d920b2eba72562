/*
 * Sorts saved fan records into those that may be written to the SMC, those held back for another
 * try and those turned down. checkRecords first counts how often each fan appears, then puts every
 * record of a fan listed once through check, which compares it with the fan's live limits and mode
 * key. The helpers answer with a reason, an empty one meaning no objection, and check turns the
 * first reason it meets into a verdict.
 */
#include "record_check.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "fan_limits.h"
#include "float_value.h"
#include "held_bytes.h"

namespace orvex::fand {
namespace {

constexpr int kLowestMinimum = 1;  // rpm: a minimum of 0 would let the fan stop

// Both must match: the same bytes under another type or size would decode to another speed.
bool sameShape(const SMCValue &recorded, const SMCValue &live) {
    return live.size == recorded.size && std::memcmp(live.type, recorded.type, sizeof live.type) == 0;
}

std::string shapeOf(const SMCValue &value) {
    return "type \"" + std::string(value.type) + "\" and size " + std::to_string(value.size);
}

// Why the machine cannot take `recorded` as the live value is, or "".
std::string unlike(const SMCValue &recorded, const SMCValue &live) {
    if (live.size == 0) return std::string("the SMC has no ") + recorded.key;
    if (!sameShape(recorded, live))
        return std::string(recorded.key) + " is of " + shapeOf(live) + ", recorded of " + shapeOf(recorded);
    return {};
}

// Why the recorded speed is refused, or "".
std::string outsideRange(const SMCValue &recorded, int lowest, int highest) {
    // Both ends of the range count: with 2160 to 6156, a recorded 2160 passes and 2159 does not. A
    // value that is not finite fails too, and the message then says "no speed" in place of a
    // number.
    const double rpm = reportedRpm(recorded);
    if (std::isfinite(rpm) && rpm >= lowest && rpm <= highest) return {};
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.0f rpm", rpm);
    return std::string("the recorded ") + recorded.key + " " + hexOf(recorded) + " (" +
           (std::isfinite(rpm) ? speed : "no speed") + ") is outside the fan's range, " + std::to_string(lowest) +
           " to " + std::to_string(highest) + " rpm";
}

// A default-made verdict is writable, so check gives its consent with a bare {}.
struct Verdict {
    enum class Kind { writable, kept, refused } kind = Kind::writable;
    std::string why;
};

Verdict refused(std::string why) { return {Verdict::Kind::refused, std::move(why)}; }
Verdict kept(std::string why) { return {Verdict::Kind::kept, std::move(why)}; }

// The order of the tests decides between kept and refused: shape comes before range, as bytes of
// another type or size cannot be measured against the live speeds.
Verdict check(FanKeys &keys, const FanRecord &record) {
    LimitsProblem problem;
    std::optional<FanLimits> limits = keys.limits(record.index, problem);
    // Without live limits there is nothing to judge by, so the record waits rather than being
    // dropped.
    if (!limits) return kept(problem.why);
    if (std::string why = unlike(record.minimum, limits->minimum); !why.empty()) return kept(why);
    if (std::string why = outsideRange(record.minimum, kLowestMinimum, limits->maximumRpm); !why.empty())
        return refused(why);
    // Size 0 means the record has no target. One that is there is held to the fan's live minimum,
    // not to 1 rpm.
    if (record.target.size > 0) {
        if (std::string why = unlike(record.target, limits->target); !why.empty()) return kept(why);
        if (std::string why = outsideRange(record.target, limits->minimumRpm, limits->maximumRpm); !why.empty())
            return refused(why);
    }
    // Method minimum records a mode only for a fan it found forced.
    if (record.method == Method::target || record.mode.size > 0) {
        // Tested before modeKey, which picks the key to read by forcedBy.
        if (record.forcedBy == ForcedBy::none)
            return refused("method " + std::string(methodName(record.method)) + " without a forced mode");
        SMCValue live{};
        if (std::string why = keys.readValue(modeKey(record.index, record.forcedBy), live); !why.empty())
            return kept(why);
        if (record.mode.size == 0) return {};  // a record of an older version: forced mode goes off
        if (std::string why = unlike(record.mode, live); !why.empty()) return kept(why);
        if (!forcedIn(record.mode, record.index, record.forcedBy))
            return refused(std::string("the recorded ") + record.mode.key + " " + hexOf(record.mode) +
                           " is no mode of fan " + std::to_string(record.index));
    }
    return {};
}

}  // namespace

CheckedRecords checkRecords(FanKeys &keys, const std::vector<FanRecord> &records) {
    std::map<int, int> listed;
    // Counted in a pass of its own, so that the first record of a fan listed twice is refused as
    // well: nothing tells which of the two is true. With fan 1 listed twice, its first record adds
    // the one refusal line and its second is passed over.
    for (const FanRecord &record : records) ++listed[record.index];
    CheckedRecords checked;
    std::map<int, bool> said;
    for (const FanRecord &record : records) {
        const std::string fan = "fan " + std::to_string(record.index);
        // A method-minimum record with a mode describes a fan found already forced, so refusing it
        // gives no ground for switching that mode off.
        const bool forcedByUs = record.method == Method::target && record.forcedBy != ForcedBy::none;
        if (listed[record.index] > 1) {
            if (!said[record.index]) {
                checked.refusals.push_back(fan + " is listed " + std::to_string(listed[record.index]) +
                                           " times: refused, not written");
                if (forcedByUs) checked.forcedOff.push_back(record);
            }
            said[record.index] = true;
            continue;
        }
        Verdict verdict = check(keys, record);
        switch (verdict.kind) {
        case Verdict::Kind::writable: checked.writable.push_back(record); break;
        case Verdict::Kind::refused:
            checked.refusals.push_back(fan + ": " + verdict.why + ": refused, not written");
            if (forcedByUs) checked.forcedOff.push_back(record);
            break;
        case Verdict::Kind::kept:
            // Pushed together, so that kept and keptReasons match place by place.
            checked.kept.push_back(record);
            checked.keptReasons.push_back(fan + ": " + verdict.why + ": kept for a later --restore");
            break;
        }
    }
    return checked;
}

}  // namespace orvex::fand
