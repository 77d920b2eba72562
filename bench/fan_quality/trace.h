// A load trace: CPU and GPU power over time, replayed into the thermal
// model. A CSV file (traces/*.csv; README.md gives the format):
//
//   # comment
//   seconds,cpu_watts,gpu_watts
//   0,6,2
//   60,45,5
//   300,resume,automatic
//
// Power holds from its row's time until the next row's (steps, as loads
// start and stop at once); the last row ends the trace. One row may be a
// resume: the machine slept and comes back with the SMC in automatic mode or
// with every fan forced at a speed (the state two field reports found).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::fanquality {

struct TraceRow {
    double seconds;
    double cpuWatts, gpuWatts;
};

struct Resume {
    double seconds;
    bool forced;       // false: the SMC comes back in automatic mode
    double forcedRpm;  // every fan's target when forced
};

struct Trace {
    std::string name;  // the file's name without ".csv"
    std::vector<TraceRow> rows;
    std::optional<Resume> resume;

    double duration() const { return rows.empty() ? 0 : rows.back().seconds; }
    // The watts per source (CPU, GPU) in force at `seconds`.
    std::vector<double> powerAt(double seconds) const;
};

// Bounds: what a trace of a day at most, and a Mac, can hold.
constexpr size_t kTraceFileLimit = 1 << 20;
constexpr size_t kTraceRowLimit = 100000;
constexpr double kTraceSecondsLimit = 86400;
constexpr double kTraceWattsLimit = 500;
constexpr double kTraceRpmLimit = 20000;

struct TraceParse {
    Trace trace;
    // Empty on success, else one line: "PATH:LINE: what is wrong".
    std::string error;
};

TraceParse parseTrace(std::string_view text, const std::string &path);
// Reads and parses the regular file `path` (at most kTraceFileLimit bytes).
TraceParse readTrace(const std::string &path);

}  // namespace orvex::fanquality
