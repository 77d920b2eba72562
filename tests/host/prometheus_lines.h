// A checker for the Prometheus text exposition format as node_exporter's
// textfile collector reads it: comment lines, then samples without
// timestamps, each family typed before its samples and kept together, no
// series twice.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvex::monitor::test {

struct Series {
    std::string name;
    std::map<std::string, std::string> labels;  // values unescaped
    double value = 0;
};

// The samples of `text`; on the first fault, `error` names the line.
std::vector<Series> parsePrometheusText(const std::string &text, std::string &error);

// The value of the series with exactly these labels, if present.
std::optional<double> valueOf(const std::vector<Series> &series, const std::string &name,
                              const std::map<std::string, std::string> &labels);

}  // namespace orvex::monitor::test
