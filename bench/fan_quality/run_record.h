// What a run of one policy on one machine and trace leaves behind: the
// time series the measures and the pictures are taken from.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvex::fanquality {

struct RunRecord {
    double step = 0;                        // s between samples
    std::vector<double> time;               // trace seconds of each sample
    std::vector<double> hottest;            // the hottest sensor's reading, °C
    std::vector<std::vector<double>> fans;  // per fan, its actual speed, rpm
    std::vector<double> factoryMinimum;     // per fan, rpm
    long writes = 0;                        // SMC writes the policy made (start to stop)
    std::optional<double> resumeAt;         // trace seconds of the resume, if any
};

}  // namespace orvex::fanquality
