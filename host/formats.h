// The formatters of a sample, one per output format (output_formats.h).
#pragma once

#include <cstdint>
#include <string>

#include "sample.h"

namespace orvex::monitor {

// The readable table: each group under its heading, then the fans; names
// padded to one column across the whole sample, values right-aligned. A
// name's control characters print as C writes them in a string literal
// (\n, \t, \x1b, \x00, ...; a backslash as \\), so each sensor is one line
// and the terminal is sent no control sequence.
std::string formatTable(const Sample &sample);

// One JSON object on one line, ending in a newline; `unixTime` is the
// sample's time in seconds since the epoch.
std::string formatJson(const Sample &sample, std::int64_t unixTime);

// The Prometheus text exposition format with node_exporter's hwmon names
// and help texts, all series under chip="smc" (named "applesmc" by
// node_hwmon_chip_names). Each sensor's `sensor` label comes from what it
// is, never from its place in the sample, so a sensor that is missing from
// one sample (or reads 0 at start) renumbers no other:
//   temperatures  "temp_" and the SMC key of the catalog entry: temp_TC0D;
//   fans          "fan" and the SMC's fan number counted from 1, as the
//                 applesmc driver numbers its files: fan1 is F0Ac.
// Beside node_exporter's families, smc_sensor_info carries each sensor's
// readable name (`label`) and, for a temperature, its catalog priority and
// SMC key (`priority`, `key`), for a fan its SMC number (`fan`, from 0, as
// smc-fand labels its series): what alert rules and dashboards join on.
// A temperature without a key or a fan without a number is left out, and
// a label met twice keeps its first sensor, so no series is ever written
// twice (the textfile collector would drop the whole file).
std::string formatPrometheus(const Sample &sample);

}  // namespace orvex::monitor
