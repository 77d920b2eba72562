// The fan daemon's state file: any text either gives records or names the
// line at fault, and the records it gives are written back as text that
// reads as the same records.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "state_file.h"

using namespace orvex::fand;

namespace {

bool sameValue(const SMCValue &x, const SMCValue &y) {
    return x.size == y.size && (x.size == 0 || (std::memcmp(x.key, y.key, sizeof x.key) == 0 &&
                                                std::memcmp(x.type, y.type, sizeof x.type) == 0 &&
                                                std::memcmp(x.bytes, y.bytes, sizeof x.bytes) == 0));
}

bool sameRecords(const std::vector<FanRecord> &a, const std::vector<FanRecord> &b) {
    auto same = [](const FanRecord &x, const FanRecord &y) {
        return x.index == y.index && x.method == y.method && x.forcedBy == y.forcedBy &&
               sameValue(x.minimum, y.minimum) && sameValue(x.target, y.target) && sameValue(x.mode, y.mode);
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string error;
    auto records = parseState(text, error);
    if (!records) {
        FUZZ_CHECK(error.rfind("line ", 0) == 0);
        return 0;
    }
    std::string again;
    auto back = parseState(formatState(*records), again);
    FUZZ_CHECK(back && sameRecords(*records, *back));
    return 0;
}
