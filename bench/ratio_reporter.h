// Console output as usual, then every figure per item (key, fan, call) and
// as a ratio to the bare driver call on the emulator measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace orvex::bench {

// The benchmark every ratio is taken against.
inline constexpr const char *kBaseline = "driver_call/emulator";

// Sets the counter the reporter divides by: items (keys, fans) per iteration.
inline void perItem(benchmark::State &state, double items) { state.counters["per"] = items; }

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;

private:
    struct Figure {
        std::string name;
        double nsPerItem;
    };
    std::vector<Figure> figures_;
};

}  // namespace orvex::bench
