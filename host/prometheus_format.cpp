#include "formats.h"

namespace orvex::monitor {
namespace {

// The chip label of every series; node_exporter's own hwmon collector names
// its chips after the kernel device, so the series never collide.
constexpr const char *kChip = "smc";

// Label values escape backslash, double quote and newline.
std::string labelValue(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

struct Family {
    const char *name;
    const char *help;
};

// Names and help texts as node_exporter's hwmon collector gives them.
constexpr Family kTemp{"node_hwmon_temp_celsius", "Hardware monitor for temperature (input)"};
constexpr Family kFan{"node_hwmon_fan_rpm", "Hardware monitor for fan revolutions per minute (input)"};
constexpr Family kLabel{"node_hwmon_sensor_label", "Label for given chip and sensor"};

void header(std::string &out, const Family &family) {
    out += std::string("# HELP ") + family.name + " " + family.help + "\n";
    out += std::string("# TYPE ") + family.name + " gauge\n";
}

std::string series(const Family &family, const std::string &sensor, const std::string &extraLabels = "") {
    return std::string(family.name) + "{chip=\"" + kChip + "\"" + extraLabels + ",sensor=\"" + sensor + "\"}";
}

}  // namespace

std::string PrometheusFormatter::format(const Sample &sample) {
    struct Row {
        std::string sensor;
        const Reading *reading;
    };
    std::vector<Row> temps, fans;
    // Two sensors of one name are told apart by their occurrence in the
    // sample, so no series is ever written twice (the collector would drop
    // the whole file).
    std::map<std::string, int> seen;
    for (const auto &group : sample.groups)
        for (const Reading &r : group) {
            std::string id = r.name + '\0' + std::to_string(seen[r.name]++);
            auto it = tempNumbers_.try_emplace(id, static_cast<int>(tempNumbers_.size()) + 1).first;
            temps.push_back({"temp" + std::to_string(it->second), &r});
        }
    for (size_t i = 0; i < sample.fans.size(); ++i) fans.push_back({"fan" + std::to_string(i + 1), &sample.fans[i]});

    std::string out;
    header(out, kTemp);
    for (const Row &row : temps) out += series(kTemp, row.sensor) + " " + std::to_string(row.reading->value) + "\n";
    header(out, kFan);
    for (const Row &row : fans) out += series(kFan, row.sensor) + " " + std::to_string(row.reading->value) + "\n";
    header(out, kLabel);
    for (const auto *rows : {&temps, &fans})
        for (const Row &row : *rows)
            out += series(kLabel, row.sensor, ",label=\"" + labelValue(row.reading->name) + "\"") + " 1\n";
    return out;
}

}  // namespace orvex::monitor
