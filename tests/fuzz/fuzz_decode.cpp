// The decoders with any size and exponent, on exactly the 32 bytes a value
// record holds (a heap block of that size, so ASan sees any read past it).
// Sizes 1 to 4 must give the big-endian number; two-byte fixed point with
// two fraction bits must give (signed first byte) x 64 + second byte / 4.
#include "smc.h"

#include "fuzz_check.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

int32_t takeInt(const uint8_t *&data, size_t &size) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) v = (v << 8) | *data;
    return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int valueSize = takeInt(data, size);
    const int e = takeInt(data, size);
    auto bytes = std::make_unique<char[]>(SMC_VALUE_BYTES);
    std::memcpy(bytes.get(), data, size < SMC_VALUE_BYTES ? size : SMC_VALUE_BYTES);
    const auto *u = reinterpret_cast<const unsigned char *>(bytes.get());

    uint32_t number = _strtoul(bytes.get(), valueSize, 10);
    float fixed = _strtof(bytes.get(), valueSize, e);
    (void)fixed;

    if (valueSize <= 0) {
        FUZZ_CHECK(number == 0);
        FUZZ_CHECK(_strtof(bytes.get(), valueSize, e) == 0.0f);
    }
    if (valueSize >= 1 && valueSize <= 4) {
        uint32_t expected = 0;
        for (int i = 0; i < valueSize; ++i) expected = expected * 256 + u[i];
        FUZZ_CHECK(number == expected);
    }
    if (valueSize == 2) {
        float speed = _strtof(bytes.get(), 2, 2);
        FUZZ_CHECK(speed == static_cast<float>(static_cast<signed char>(u[0]) * 64 + u[1] / 4));
    }
    if (valueSize == 1) FUZZ_CHECK(_strtof(bytes.get(), 1, 2) == static_cast<float>(u[0] / 4));
    return 0;
}
