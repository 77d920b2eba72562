// The applesmc driver's attribute text: counts, signed readings and
// four-character names are accepted exactly when they are what the driver
// prints (decimal digits, an optional newline), and the fan and temperature
// encodings give back what they were given.
#include "sysfs_text.h"
#include "temperature_text.h"

#include "fpe2.h"
#include "fuzz_check.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace orvex::platform::applesmc;
using namespace orvex::platform::sysfs;

namespace {

// Reference: at most 10 decimal digits (after an optional '-'), one optional newline.
std::optional<int64_t> decimal(std::string_view text, bool sign) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    bool negative = sign && !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty() || text.size() > 10) return std::nullopt;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);

    auto count = parseCount(text);
    auto expected = decimal(text, false);
    FUZZ_CHECK(count.has_value() == (expected && *expected <= UINT32_MAX));
    if (count) FUZZ_CHECK(*count == *expected);

    auto reading = parseSigned(text);
    auto signedExpected = decimal(text, true);
    FUZZ_CHECK(reading.has_value() ==
               (signedExpected && *signedExpected <= INT32_MAX && *signedExpected >= -INT32_MAX));
    if (reading) FUZZ_CHECK(*reading == *signedExpected);

    if (auto code = parseFourChars(text)) {
        std::string_view name = text;
        if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
        FUZZ_CHECK(name.size() <= 4);
        for (size_t i = 0; i < 4; ++i) {
            auto c = static_cast<uint8_t>(*code >> (24 - 8 * i));
            FUZZ_CHECK(c == (i < name.size() ? static_cast<uint8_t>(name[i]) : 0));
        }
    }

    // Printed values read back.
    if (size >= 4) {
        uint32_t n = uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 | uint32_t{data[2]} << 8 | data[3];
        FUZZ_CHECK(parseCount(std::to_string(n) + "\n") == n);
        auto s = static_cast<int32_t>(n);
        if (s != INT32_MIN) FUZZ_CHECK(parseSigned(std::to_string(s) + "\n") == s);

        uint8_t bytes[2];
        uint32_t rpm = n & (orvex::smc::kFpe2SpeedLimit - 1);
        orvex::smc::fpe2FromRpm(rpm, bytes);
        FUZZ_CHECK(orvex::smc::rpmFromFpe2(bytes) == rpm);
        if (sp78FromMillidegrees(s, bytes)) {
            auto raw = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] << 8 | bytes[1]));
            FUZZ_CHECK(250 * (raw >> 6) == s);
        }
    }
    return 0;
}
