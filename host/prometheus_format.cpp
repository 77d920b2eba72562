#include <optional>
#include <set>
#include <vector>

#include "formats.h"

namespace orvex::monitor {
namespace {

// The chip label of every series; node_exporter's own hwmon collector names
// its chips after the kernel device (platform_applesmc_768 for the applesmc
// driver), so the series never collide.
constexpr const char *kChip = "smc";
// The chip's human-readable name, as the applesmc driver names its chip.
constexpr const char *kChipName = "applesmc";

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

// Names and help texts exactly as node_exporter's hwmon collector gives
// them: a textfile whose help text differs from the collector's for one
// name has its series dropped.
constexpr Family kChipNames{"node_hwmon_chip_names", "Annotation metric for human-readable chip names"};
constexpr Family kTemp{"node_hwmon_temp_celsius", "Hardware monitor for temperature (input)"};
constexpr Family kFan{"node_hwmon_fan_rpm", "Hardware monitor for fan revolutions per minute (input)"};
constexpr Family kFanMin{"node_hwmon_fan_min_rpm", "Hardware monitor for fan revolutions per minute (min)"};
constexpr Family kFanMax{"node_hwmon_fan_max_rpm", "Hardware monitor for fan revolutions per minute (max)"};
constexpr Family kFanTarget{"node_hwmon_fan_target_rpm", "Hardware monitor for fan revolutions per minute (target)"};
constexpr Family kLabel{"node_hwmon_sensor_label", "Label for given chip and sensor"};
// Ours, beside node_exporter's: what alert rules and dashboards join on. A
// temperature's series carries its catalog priority and SMC key, a fan's its
// SMC number as smc-fand's `fan` label gives it, both the readable name.
constexpr Family kInfo{"smc_sensor_info",
                       "SMC sensor: readable name, catalog priority and SMC key of a temperature, SMC number of a fan"};

// The fan values beside the speed, each a family of its own.
struct FanLimit {
    const Family &family;
    std::optional<int> FanReading::*value;
};
constexpr FanLimit kFanLimits[] = {
    {kFanMin, &FanReading::minimum},
    {kFanMax, &FanReading::maximum},
    {kFanTarget, &FanReading::target},
};

// A labelled value of one family.
struct Line {
    std::string labels;  // after chip, each with its leading comma
    long long value;
};

// A family with its series; one without any is left out whole.
void appendFamily(std::string &out, const Family &family, const std::vector<Line> &lines) {
    if (lines.empty()) return;
    out += std::string("# HELP ") + family.name + " " + family.help + "\n";
    out += std::string("# TYPE ") + family.name + " gauge\n";
    for (const Line &line : lines)
        out += std::string(family.name) + "{chip=\"" + kChip + "\"" + line.labels + "} " + std::to_string(line.value) +
               "\n";
}

// The sensor labels: see formats.h.
std::string temperatureSensor(const std::string &key) { return "temp_" + key; }
std::string fanSensor(int number) { return "fan" + std::to_string(number + 1); }
std::string sensorLabel(const std::string &sensor) { return ",sensor=\"" + labelValue(sensor) + "\""; }

struct Labelled {
    std::string sensor;
    const std::string *name;
    // smc_sensor_info's own labels, in the order the text format sorts them
    // (fan, key before the name; priority after it), each with its leading comma.
    std::string beforeName, afterName;
};

}  // namespace

std::string formatPrometheus(const Sample &sample) {
    std::set<std::string> sensors;  // the labels given so far
    std::vector<Labelled> labelled;
    std::vector<Line> temps, fans;
    for (const auto &group : sample.groups)
        for (const Reading &r : group) {
            std::string sensor = temperatureSensor(r.key);
            if (r.key.empty() || !sensors.insert(sensor).second) continue;
            temps.push_back({sensorLabel(sensor), r.value});
            const auto priority = static_cast<std::size_t>(&group - sample.groups.data()) + 1;
            labelled.push_back({sensor, &r.name, ",key=\"" + labelValue(r.key) + "\"",
                                ",priority=\"" + std::to_string(priority) + "\""});
        }
    std::vector<const FanReading *> numbered;
    for (const FanReading &f : sample.fans) {
        std::string sensor = fanSensor(f.number);
        if (f.number < 0 || !sensors.insert(sensor).second) continue;
        fans.push_back({sensorLabel(sensor), f.value});
        labelled.push_back({sensor, &f.name, ",fan=\"" + std::to_string(f.number) + "\"", ""});
        numbered.push_back(&f);
    }

    std::string out;
    appendFamily(out, kChipNames, {{std::string(",chip_name=\"") + kChipName + "\"", 1}});
    appendFamily(out, kTemp, temps);
    appendFamily(out, kFan, fans);
    for (const FanLimit &limit : kFanLimits) {
        std::vector<Line> lines;
        for (const FanReading *f : numbered)
            if (const std::optional<int> &rpm = f->*limit.value)
                lines.push_back({sensorLabel(fanSensor(f->number)), *rpm});
        appendFamily(out, limit.family, lines);
    }
    std::vector<Line> labels, infos;
    for (const Labelled &l : labelled) {
        const std::string name = ",label=\"" + labelValue(*l.name) + "\"";
        labels.push_back({name + sensorLabel(l.sensor), 1});
        infos.push_back({l.beforeName + name + l.afterName + sensorLabel(l.sensor), 1});
    }
    appendFamily(out, kLabel, labels);
    appendFamily(out, kInfo, infos);
    return out;
}

}  // namespace orvex::monitor
