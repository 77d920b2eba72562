/*
 * Builds one JSON object from a sample, temperatures before fans, in a type that keeps keys in
 * insertion order, and dumps it without indentation so that it stays on one line.
 */
#include <nlohmann/json.hpp>

#include "formats.h"

namespace orvex::monitor {

std::string formatJson(const Sample &sample, std::int64_t unixTime) {
    using json = nlohmann::ordered_json;
    json temperatures = json::array();
    for (size_t g = 0; g < sample.groups.size(); ++g) {
        json sensors = json::array();
        for (const Reading &r : sample.groups[g]) sensors.push_back({{"name", r.name}, {"celsius", r.value}});
        // The priority is the group's index plus one: groups[0] prints as 1. An empty group keeps
        // its place, with an empty array.
        temperatures.push_back({{"priority", g + 1}, {"sensors", std::move(sensors)}});
    }
    json fans = json::array();
    for (const FanReading &r : sample.fans) fans.push_back({{"name", r.name}, {"rpm", r.value}});
    json object = {{"time", unixTime}, {"temperatures", std::move(temperatures)}, {"fans", std::move(fans)}};
    // Names that are not valid UTF-8 are written with U+FFFD rather than
    // failing the sample.
    return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace orvex::monitor
