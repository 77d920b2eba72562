#include "smc.h"
#include "smc_values.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "float_value.h"
#include "held_bytes.h"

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
        {bytes({0x02, 0x34}), 2, 2, 141},                              // 2 × 64 + 0x34 ÷ 4
        {bytes({0xff, 0x04}), 2, 2, -63},                              // signed first byte
        {bytes({0x0e, 0x10}), 2, 2, 900},   {bytes({0x07}), 1, 2, 1},  // last byte's fraction bits dropped
        {bytes({0x80, 0x03}), 2, 2, -8192}, {bytes({0x12}), 0, 2, 0},
        {bytes({0x40, 0x00}), 2, 8, 64},  // e = 8: no shift on the first byte
    };
    for (const auto &c : cases) EXPECT_EQ(_strtof(c.bytes.data(), c.size, c.e), c.value) << c.size << " " << c.e;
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

namespace {

SMCValue typed(const char *type, const std::string &held, uint32_t size) {
    return orvex::test::smcValue("", type, size, held);
}

}  // namespace

TEST(Decode, FanSpeeds) {
    // fanSpeed is what the fan report prints; wholeFanSpeed what the controller returns.
    struct Case {
        const char *name;
        SMCValue value;
        float speed;  // NaN: expect NaN
        int whole;
    } cases[] = {
        {"T2Reading", typed("flt ", bytes({0x00, 0x20, 0x1e, 0x45}), 4), 2530, 2530},
        {"T2Maximum", typed("flt ", bytes({0x00, 0xd0, 0x99, 0x45}), 4), 4922, 4922},
        {"FractionTruncated", typed("flt ", bytes({0x66, 0x66, 0x1e, 0x45}), 4), 2534.4f, 2534},
        {"BelowOneIsZero", typed("flt ", bytes({0x00, 0x00, 0x40, 0x3f}), 4), 0.75f, 0},
        {"NegativeIsNoSpeed", typed("flt ", bytes({0x00, 0x00, 0xa0, 0xc0}), 4), -5, 0},
        {"NegativeInfinityIsNoSpeed", typed("flt ", bytes({0x00, 0x00, 0x80, 0xff}), 4), -INFINITY, 0},
        {"NaNIsNoSpeed", typed("flt ", bytes({0x00, 0x00, 0xc0, 0x7f}), 4), NAN, 0},
        {"InfinitySaturates", typed("flt ", bytes({0x00, 0x00, 0x80, 0x7f}), 4), INFINITY, INT_MAX},
        {"TwoToThe31Saturates", typed("flt ", bytes({0x00, 0x00, 0x00, 0x4f}), 4), 2147483648.0f, INT_MAX},
        {"LargestBelowTwoToThe31", typed("flt ", bytes({0xff, 0xff, 0xff, 0x4e}), 4), 2147483520.0f, 2147483520},
        // Only a four-byte "flt " is a single; anything else is fixed point as before.
        {"FltOfTwoBytesIsFixedPoint", typed("flt ", bytes({0x0e, 0x10}), 2), 900, 900},
        // 32 << 18 + 0x1e << 12 + 0x45 << 6 + 0
        {"FltOfFiveBytesIsFixedPoint", typed("flt ", bytes({0x00, 0x20, 0x1e, 0x45, 0x00}), 5), 8515904, 8515904},
        {"FltWithoutBlankIsFixedPoint", typed("flt", bytes({0x00, 0x20, 0x1e, 0x45}), 4), 133009, 133009},
        {"Fpe2", typed("fpe2", bytes({0x0e, 0x10}), 2), 900, 900},
        {"Fpe2KeepsItsSign", typed("fpe2", bytes({0xff, 0x04}), 2), -63, -63},
        {"FailedReadIsZero", typed("flt ", bytes({0x00, 0x20, 0x1e, 0x45}), 0), 0, 0},
    };
    for (const auto &c : cases) {
        const float speed = orvex::smc::fanSpeed(c.value);
        if (std::isnan(c.speed))
            EXPECT_TRUE(std::isnan(speed)) << c.name;
        else
            EXPECT_EQ(speed, c.speed) << c.name;
        EXPECT_EQ(orvex::smc::wholeFanSpeed(c.value), c.whole) << c.name;
    }
}

TEST(Decode, LittleEndianSingle) {
    EXPECT_EQ(orvex::smc::littleEndianSingle(bytes({0x00, 0x20, 0x1e, 0x45}).data()), 2530.0f);
    EXPECT_EQ(orvex::smc::littleEndianSingle(bytes({0x00, 0x00, 0x80, 0x3f}).data()), 1.0f);
    EXPECT_EQ(orvex::smc::littleEndianSingle(bytes({0x00, 0x00, 0x00, 0x80}).data()), 0.0f);
    EXPECT_TRUE(std::signbit(orvex::smc::littleEndianSingle(bytes({0x00, 0x00, 0x00, 0x80}).data())));
}

// Every reader takes the held bytes from the one helper: sizes of 2^31 and
// more hold 32 bytes like any other size above 32, and a negative int size
// (the decoders' C interface) holds none.
TEST(Decode, HeldBytesAreTheSizeAtMost32) {
    struct Case {
        uint32_t size;
        int held;
    } cases[] = {
        {0, 0}, {1, 1}, {31, 31}, {32, 32}, {33, 32}, {0x7fffffff, 32}, {0x80000000, 32}, {0xffffffff, 32},
    };
    for (const auto &c : cases) {
        SMCValue value{};
        value.size = c.size;
        EXPECT_EQ(orvex::smc::heldBytes(value), c.held) << c.size;
    }
    EXPECT_EQ(orvex::smc::heldBytes(-1), 0);
    EXPECT_EQ(orvex::smc::heldBytes(INT_MIN), 0);
    EXPECT_EQ(orvex::smc::heldBytes(40), 32);
}
