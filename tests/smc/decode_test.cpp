#include "smc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

}  // namespace

TEST(Decode, UnsignedBigEndian) {
    struct Case {
        std::string bytes;
        int size;
        uint32_t value;
    } cases[] = {
        {bytes({0x00, 0x00, 0x02, 0xa5}), 4, 677},
        {bytes({0xff}), 1, 255},
        {bytes({0x12, 0x34}), 0, 0},
        {bytes({0x12, 0x34}), -3, 0},
        {bytes({0x80, 0x00}), 2, 0x8000},
        // Above four bytes: the low 32 bits of the big-endian number.
        {bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06}), 6, 0x03040506},
    };
    for (const auto &c : cases) EXPECT_EQ(_strtoul(c.bytes.data(), c.size, 10), c.value) << c.size;
}

TEST(Decode, BaseDoesNotChangeTheResult) {
    const std::string mask = bytes({0x00, 0x02});
    EXPECT_EQ(_strtoul(mask.data(), 2, 16), _strtoul(mask.data(), 2, 10));
}

TEST(Decode, FixedPoint) {
    struct Case {
        std::string bytes;
        int size, e;
        float value;
    } cases[] = {
        {bytes({0x02, 0x34}), 2, 2, 141},  // 2 × 64 + 0x34 ÷ 4
        {bytes({0xff, 0x04}), 2, 2, -63},  // signed first byte
        {bytes({0x0e, 0x10}), 2, 2, 900},
        {bytes({0x07}), 1, 2, 1},          // last byte's fraction bits dropped
        {bytes({0x80, 0x03}), 2, 2, -8192},
        {bytes({0x12}), 0, 2, 0},
        {bytes({0x40, 0x00}), 2, 8, 64},   // e = 8: no shift on the first byte
    };
    for (const auto &c : cases)
        EXPECT_EQ(_strtof(c.bytes.data(), c.size, c.e), c.value) << c.size << " " << c.e;
}

TEST(Decode, NeverReadsPastTheHeldBytesOrShiftsOutOfRange) {
    // A value record holds 32 bytes; sizes above that decode as 32, whatever
    // follows in memory. Under the sanitizers an over-read or a wild shift fails.
    std::vector<char> held(SMC_VALUE_BYTES, 0x01);
    EXPECT_EQ(_strtoul(held.data(), 1000, 10), _strtoul(held.data(), SMC_VALUE_BYTES, 10));
    EXPECT_EQ(_strtof(held.data(), 1000, 2), _strtof(held.data(), SMC_VALUE_BYTES, 2));
    for (int e : {-2000000000, -40, 0, 9, 40, 2000000000}) {
        float v = _strtof(held.data(), SMC_VALUE_BYTES, e);
        EXPECT_FALSE(std::isnan(v)) << e;
    }
}
