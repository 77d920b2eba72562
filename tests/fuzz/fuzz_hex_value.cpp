// Hex value text into the write record: any text either fills exactly
// length/2 bytes, each as strtol reads its pair, or (over 64 digits) is
// refused with the record untouched. The record sits between guard bytes
// so a write past it is caught even where ASan cannot see it (padding).
#include "hex_value.h"

#include "fuzz_check.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Guarded {
    unsigned char before[16];
    SMCValue value;
    unsigned char after[16];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The text ends at the first NUL, as a C string does.
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(std::strlen(text.c_str()));

    Guarded g;
    std::memset(&g, 0xa5, sizeof g);
    const Guarded before = g;
    bool accepted = orvex::smc::valueFromHex(text.c_str(), &g.value);

    FUZZ_CHECK(std::memcmp(g.before, before.before, sizeof g.before) == 0);
    FUZZ_CHECK(std::memcmp(g.after, before.after, sizeof g.after) == 0);
    if (!accepted) {
        FUZZ_CHECK(text.size() > orvex::smc::kMaxHexDigits);
        FUZZ_CHECK(std::memcmp(&g, &before, sizeof g) == 0);
        return 0;
    }
    FUZZ_CHECK(text.size() <= orvex::smc::kMaxHexDigits);
    FUZZ_CHECK(g.value.size == text.size() / 2);
    for (size_t i = 0; i < g.value.size; ++i) {
        std::string pair = text.substr(2 * i, 2);
        FUZZ_CHECK(static_cast<unsigned char>(g.value.bytes[i]) == (std::strtol(pair.c_str(), nullptr, 16) & 0xff));
    }
    // Bytes past the value are left as they were.
    for (size_t i = g.value.size; i < SMC_VALUE_BYTES; ++i)
        FUZZ_CHECK(static_cast<unsigned char>(g.value.bytes[i]) == 0xa5);
    return 0;
}
