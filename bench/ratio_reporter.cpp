/*
 * Prints the usual console table and keeps each usable run's time per item, then prints a second
 * table of ratios once all runs are in. The ratios wait for Finalize() because the baseline may
 * run after the benchmarks compared with it.
 */
#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace orvex::bench {

void RatioReporter::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
        // The adjusted time is per iteration in the run's own unit: 2.5 us becomes 2.5 * 1e9 / 1e6
        // = 2500 ns. With "per" at 40, that is 62.5 ns per item.
        double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        auto per = run.counters.find("per");
        double items = per != run.counters.end() && per->second.value > 0 ? per->second.value : 1.0;
        figures_.push_back({run.benchmark_name(), ns / items});
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    auto base = std::find_if(figures_.begin(), figures_.end(), [](const Figure &f) { return f.name == kBaseline; });
    std::ostream &out = GetOutputStream();
    out << "\nPer item, as a ratio to one " << kBaseline << ":\n";
    // The name column fits the longest name (with its iteration and timing suffixes).
    int width = 36;
    for (const Figure &f : figures_) width = std::max(width, static_cast<int>(f.name.size()));
    char line[256];
    std::snprintf(line, sizeof line, "%-*s %12s %10s\n", width, "benchmark", "ns/item", "ratio");
    out << line;
    for (const Figure &f : figures_) {
        // Without a run named exactly like the baseline, ratios print as 0.00.
        double ratio = base != figures_.end() ? f.nsPerItem / base->nsPerItem : 0;
        std::snprintf(line, sizeof line, "%-*s %12.1f %10.2f\n", width, f.name.c_str(), f.nsPerItem, ratio);
        out << line;
    }
}

}  // namespace orvex::bench
