// The fan daemon's status file, which smc-fand --status reads as outside
// input: any text is refused with a reason or gives a status that writes
// back as text that reads as the same status, and whose report, status
// line and metrics send no control character to a terminal.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "metrics_format.h"
#include "status_file.h"
#include "status_line.h"
#include "status_report.h"

using namespace orvex::fand;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    ParsedStatus parsed = parseStatus(text);
    if (!parsed.status) {
        FUZZ_CHECK(!parsed.error.empty());
        return 0;
    }
    FUZZ_CHECK(parsed.pid > 0);
    const std::string written = statusText(*parsed.status, parsed.pid);
    ParsedStatus again = parseStatus(written);
    FUZZ_CHECK(again.status && again.pid == parsed.pid && statusText(*again.status, again.pid) == written);
    FUZZ_CHECK(noControls(statusReport(*parsed.status, parsed.pid)));
    FUZZ_CHECK(noControls(statusLine(*parsed.status)));
    FUZZ_CHECK(noControls(formatMetrics(*parsed.status)));
    return 0;
}
