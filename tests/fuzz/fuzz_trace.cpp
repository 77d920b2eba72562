// The fan-quality load traces: any bytes are either refused with one line
// naming the file and line, or give a trace as trace.h describes it: rows
// from 0 s in increasing time within the bounds, at most one resume before
// the last row.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "trace.h"

using namespace orvex::fanquality;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string path = "traces/t.csv";
    const TraceParse parsed = parseTrace(text, path);
    if (!parsed.error.empty()) {
        FUZZ_CHECK(parsed.trace.rows.empty());
        FUZZ_CHECK(parsed.error.rfind(path + ":", 0) == 0);
        FUZZ_CHECK(parsed.error.find_first_of(std::string("\n\r\0", 3)) == std::string::npos);
        return 0;
    }
    const Trace &t = parsed.trace;
    FUZZ_CHECK(t.rows.size() >= 2 && t.rows.size() <= kTraceRowLimit);
    FUZZ_CHECK(t.rows.front().seconds == 0);
    for (size_t i = 0; i < t.rows.size(); ++i) {
        const TraceRow &row = t.rows[i];
        FUZZ_CHECK(std::isfinite(row.seconds) && row.seconds <= kTraceSecondsLimit);
        FUZZ_CHECK(row.cpuWatts >= 0 && row.cpuWatts <= kTraceWattsLimit);
        FUZZ_CHECK(row.gpuWatts >= 0 && row.gpuWatts <= kTraceWattsLimit);
        if (i > 0) FUZZ_CHECK(row.seconds > t.rows[i - 1].seconds);
        const std::vector<double> power = t.powerAt(row.seconds);
        FUZZ_CHECK(power.size() == 2 && power[0] == row.cpuWatts && power[1] == row.gpuWatts);
    }
    if (t.resume) {
        FUZZ_CHECK(t.resume->seconds >= 0 && t.resume->seconds < t.duration());
        FUZZ_CHECK(!t.resume->forced || (t.resume->forcedRpm >= 0 && t.resume->forcedRpm <= kTraceRpmLimit));
    }
    return 0;
}
