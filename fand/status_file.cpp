/*
 * Writes the daemon's status as one line of JSON and reads it back with every expected field
 * checked. statusText builds the object through fanJson; parseStatus goes the other way, with a
 * Fields reader for the outer object and, through fanFrom, one for each fan. A reader remembers
 * its first fault and from then on gives empty defaults, so callers read all the fields in a row
 * and look at error() once, before they use any of them. The field names are spelled out on both
 * sides and must stay the same.
 */
#include "status_file.h"

#include <nlohmann/json.hpp>

#include <array>
#include <climits>
#include <cmath>

#include "fan_key_name.h"
#include "fan_limits.h"

namespace orvex::fand {
namespace {

using nlohmann::json;
using Written = nlohmann::ordered_json;  // in the order the header shows

constexpr std::string_view kStateEnding = ".state";
constexpr size_t kLongestSensor = 8;  // SMC keys are four characters
constexpr size_t kLongestWhy = 200;   // a phrase
constexpr long kLargestCount = LONG_MAX;

// An unknown value is written as null, not left out, since the reader takes a missing field for a
// fault.
Written optionalNumber(const std::optional<double> &value) { return value ? Written(*value) : Written(nullptr); }
Written optionalNumber(const std::optional<int> &value) { return value ? Written(*value) : Written(nullptr); }

// The method and state texts must be those in kMethods and kStates, or parseStatus refuses the
// file.
Written fanJson(const FanStatus &fan) {
    return {{"fan", fan.index},
            {"method", methodName(fan.method)},
            {"state", stateName(fan.state)},
            {"why", fan.why},
            {"sensor", fan.sensor},
            {"celsius", optionalNumber(fan.celsius)},
            {"held_rpm", optionalNumber(fan.heldRpm)},
            {"actual_rpm", optionalNumber(fan.actualRpm)},
            {"losses", fan.losses},
            {"bad_readings", fan.badReadings},
            {"verified", optionalNumber(fan.verified)}};
}

// Reads the fields of one object, keeping the first fault met.
class Fields {
public:
    // where is put before each fault, to say which object it was in. Only a reference to the
    // object is kept, so the object must outlive the reader.
    Fields(const json &object, std::string where) : object_(object), where_(std::move(where)) {
        if (!object_.is_object()) fail("not an object");
    }

    const std::string &error() const { return error_; }

    long count(const char *name, long lowest, long highest) {
        const json *value = field(name);
        if (!value) return 0;
        // Both ends are allowed; 3.0 is refused, as JSON holds it as a fraction type. A number too
        // large for long long, such as 18446744073709551615, comes out as -1 and falls below the
        // lowest, which is 0 or 1 for the fields read here.
        if (!value->is_number_integer() || value->get<long long>() < lowest || value->get<long long>() > highest)
            return fail(std::string(name) + " is not a whole number from " + std::to_string(lowest) + " to " +
                        std::to_string(highest)),
                   0;
        return static_cast<long>(value->get<long long>());
    }

    std::optional<int> optionalRpm(const char *name) {
        const json *value = field(name);
        // Null gives no value and no fault, while for a missing field field() has already noted
        // one.
        if (!value || value->is_null()) return std::nullopt;
        if (!value->is_number_integer() || value->get<long long>() < 0 ||
            value->get<long long>() > static_cast<long long>(kHighestFanMaximum))
            return fail(std::string(name) + " is not null or a speed in whole rpm"), std::nullopt;
        return static_cast<int>(value->get<long long>());
    }

    std::optional<double> optionalNumber(const char *name) {
        const json *value = field(name);
        if (!value || value->is_null()) return std::nullopt;
        // Whole numbers pass too: 64 and 64.0 both give 64 degrees.
        if (!value->is_number() || !std::isfinite(value->get<double>()))
            return fail(std::string(name) + " is not null or a number"), std::nullopt;
        return value->get<double>();
    }

    // Seconds since the epoch, from 1970 to the end of year 9999: every
    // time the daemon writes, and none that a calendar cannot show.
    std::optional<double> optionalTime(const char *name) {
        constexpr double kLatest = 253402300799.0;  // 9999-12-31T23:59:59Z
        const json *value = field(name);
        if (!value || value->is_null()) return std::nullopt;
        // Put as "not within the range", so that a NaN, which fails every comparison, is refused
        // as well.
        if (!value->is_number() || !(value->get<double>() >= 0 && value->get<double>() <= kLatest))
            return fail(std::string(name) + " is not null or a time in seconds since the epoch"), std::nullopt;
        return value->get<double>();
    }

    // Printable ASCII only: it reaches a terminal as it is.
    std::string text(const char *name, size_t longest) {
        const json *value = field(name);
        if (!value) return {};
        if (!value->is_string()) return fail(std::string(name) + " is not a string"), std::string();
        const std::string &text = value->get_ref<const std::string &>();
        bool printable = text.size() <= longest;
        // A byte of a UTF-8 letter fails whether char is signed (it is below 0x20) or not (it is
        // above 0x7e). DEL, 0x7f, fails too.
        for (char c : text) printable = printable && c >= 0x20 && c <= 0x7e;
        if (!printable)
            return fail(std::string(name) + " is not up to " + std::to_string(longest) + " printable characters"),
                   std::string();
        return text;
    }

    // One of `names`' texts, by its place.
    template <size_t N>
    size_t choice(const char *name, const std::array<const char *, N> &names) {
        // After a fault text gives an empty string, which matches no name, and the fault it noted
        // stands. The 0 returned is still a valid place, so the caller may cast it to its enum
        // before looking at error().
        const std::string given = text(name, kLongestWhy);
        for (size_t i = 0; i < N; ++i)
            if (given == names[i]) return i;
        if (error_.empty()) fail(std::string(name) + " is not a known one");
        return 0;
    }

    const json *field(const char *name) {
        // Also keeps find away from a value that is not an object, as the constructor has noted
        // that fault. The pointer returned leads into the object and is null after a fault.
        if (!error_.empty()) return nullptr;
        auto found = object_.find(name);
        if (found == object_.end()) return fail(std::string("no field ") + name), nullptr;
        return &*found;
    }

private:
    bool fail(const std::string &why) {
        if (error_.empty()) error_ = where_ + why;
        return false;
    }

    const json &object_;
    std::string where_;
    std::string error_;
};

constexpr std::array kMethods{"minimum", "target"};               // Method's order
constexpr std::array kStates{"starting", "held", "handed back"};  // FanStatus::State's order

// The list is counted from 1 in messages: place 0 is "fan 1 of the list", whatever index its "fan"
// field gives. The enum casts rest on the two arrays above being in the enums' order.
std::optional<FanStatus> fanFrom(const json &object, size_t place, std::string &error) {
    Fields fields(object, "fan " + std::to_string(place + 1) + " of the list: ");
    FanStatus fan;
    fan.index = static_cast<int>(fields.count("fan", 0, smc::kMaxFans - 1));
    fan.method = static_cast<Method>(fields.choice("method", kMethods));
    fan.state = static_cast<FanStatus::State>(fields.choice("state", kStates));
    fan.why = fields.text("why", kLongestWhy);
    fan.sensor = fields.text("sensor", kLongestSensor);
    fan.celsius = fields.optionalNumber("celsius");
    fan.heldRpm = fields.optionalRpm("held_rpm");
    fan.actualRpm = fields.optionalRpm("actual_rpm");
    fan.losses = fields.count("losses", 0, kLargestCount);
    fan.badReadings = fields.count("bad_readings", 0, kLargestCount);
    fan.verified = fields.optionalTime("verified");
    error = fields.error();
    if (!error.empty()) return std::nullopt;
    return fan;
}

}  // namespace

std::string statusPathFor(const std::string &statePath) {
    std::string_view path = statePath;
    // The ending is dropped only when a name stands before it: "/run/fand.state" gives
    // "/run/fand.status", but "/run/.state" gives "/run/.state.status" and "fand.db" gives
    // "fand.db.status".
    if (path.size() > kStateEnding.size() && path.ends_with(kStateEnding) &&
        path[path.size() - kStateEnding.size() - 1] != '/')
        path.remove_suffix(kStateEnding.size());
    return std::string(path) + ".status";
}

std::string statusText(const DaemonStatus &status, pid_t pid) {
    Written fans = Written::array();
    for (const FanStatus &fan : status.fans) fans.push_back(fanJson(fan));
    const Written object = {
        {"pid", pid}, {"last_verified_decision", optionalNumber(status.lastVerifiedDecision)}, {"fans", fans}};
    // The indent of -1 keeps it all on one line. Text that is not valid UTF-8 gets replacement
    // characters, where the default handler would throw.
    return object.dump(-1, ' ', false, Written::error_handler_t::replace) + "\n";
}

ParsedStatus parseStatus(std::string_view text) {
    if (text.size() > kStatusSizeLimit)
        return {std::nullopt, 0, "larger than " + std::to_string(kStatusSizeLimit / 1024) + " KiB"};
    // With false as the last argument, bad JSON gives a discarded value instead of an exception.
    const json object = json::parse(text, nullptr, false);
    if (object.is_discarded()) return {std::nullopt, 0, "not JSON"};
    Fields fields(object, "");
    ParsedStatus parsed;
    // A pid of 0 or below is refused, as it names no single process.
    parsed.pid = static_cast<pid_t>(fields.count("pid", 1, INT_MAX));
    DaemonStatus status;
    status.lastVerifiedDecision = fields.optionalTime("last_verified_decision");
    const json *fans = fields.field("fans");
    // Must come before fans is used: the pointer is null when the field is missing or an earlier
    // one was at fault.
    if (!fields.error().empty()) return {std::nullopt, 0, fields.error()};
    if (!fans->is_array() || fans->size() > smc::kMaxFans)
        return {std::nullopt, 0, "fans is not a list of at most " + std::to_string(smc::kMaxFans)};
    for (size_t i = 0; i < fans->size(); ++i) {
        std::string error;
        std::optional<FanStatus> fan = fanFrom((*fans)[i], i, error);
        // One bad fan refuses the whole text, so no partial list is ever returned.
        if (!fan) return {std::nullopt, 0, error};
        status.fans.push_back(*fan);
    }
    parsed.status = std::move(status);
    return parsed;
}

}  // namespace orvex::fand
