// The three ways a sample is written out.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "sample.h"

namespace orvex::monitor {

// The readable table: each group under its heading, then the fans; names
// padded to one column across the whole sample, values right-aligned.
std::string formatTable(const Sample &sample);

// One JSON object on one line, ending in a newline; `unixTime` is the
// sample's time in seconds since the epoch.
std::string formatJson(const Sample &sample, std::int64_t unixTime);

// The Prometheus text exposition format in node_exporter's hwmon style.
// Temperature sensors are numbered temp1, temp2, ... in the order their
// names are first seen and keep their number for the formatter's lifetime,
// so a series stays the same sensor when another one drops out; a name
// seen twice in one sample numbers its second sensor apart.
class PrometheusFormatter {
public:
    std::string format(const Sample &sample);

private:
    std::map<std::string, int> tempNumbers_;
};

}  // namespace orvex::monitor
