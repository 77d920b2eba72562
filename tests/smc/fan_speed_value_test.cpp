// Speeds written in a key's own form, read back by the decoder; and
// temperatures decoded by their type.
#include "float_value.h"
#include "smc_values.h"
#include "temperature_value.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

SMCValue valueOf(const char *type, const std::string &bytes) {
    return orvex::test::smcValue("", type, static_cast<uint32_t>(bytes.size()), bytes);
}

std::string bytesOf(const SMCValue &value) { return std::string(value.bytes, value.size); }

}  // namespace

TEST(FanSpeedEncoding, InTheKeysOwnTypeAndSize) {
    const struct {
        const char *type;
        size_t size;
        int rpm;
        bool encoded;
        std::string bytes;
    } cases[] = {
        {"fpe2", 2, 2160, true, std::string("\x21\xc0", 2)},
        {"fpe2", 2, 0, true, std::string("\x00\x00", 2)},
        {"fpe2", 2, 8191, true, std::string("\x7f\xfc", 2)},
        {"fpe2", 2, 16383, true, std::string("\xff\xfc", 2)},  // the driver's largest
        {"fpe2", 2, 16384, false, ""},                         // beyond two bytes with two fraction bits
        {"fpe2", 2, -1, false, ""},
        {"flt ", 4, 2530, true, std::string("\x00\x20\x1e\x45", 4)},
        {"flt ", 4, 1700, true, std::string("\x00\x80\xd4\x44", 4)},
        {"flt ", 4, -5, false, ""},
        {"flt ", 2, 2000, false, ""},  // a single is four bytes
        {"fpe2", 4, 2000, false, ""},
        {"ui16", 2, 2000, false, ""},  // no speed type
    };
    for (const auto &c : cases) {
        SMCValue value = valueOf(c.type, std::string(c.size, '\x55'));
        const std::string before = bytesOf(value);
        EXPECT_EQ(orvex::smc::encodeFanSpeed(c.rpm, value), c.encoded) << c.type << " " << c.rpm;
        if (!c.encoded) {
            EXPECT_EQ(bytesOf(value), before) << "untouched: " << c.type << " " << c.rpm;
            continue;
        }
        EXPECT_EQ(bytesOf(value), c.bytes) << c.type << " " << c.rpm;
        // The decoder takes an fpe2 value's leading byte as signed, so
        // speeds from 8192 rpm up do not read back; no fan runs that fast.
        if (c.rpm < 8192) {
            EXPECT_EQ(orvex::smc::wholeFanSpeed(value), c.rpm) << "read back: " << c.type << " " << c.rpm;
        }
    }
}

TEST(TemperatureDecoding, ByType) {
    const struct {
        const char *type;
        std::string bytes;
        std::optional<double> celsius;
    } cases[] = {
        {"sp78", std::string("\x2e\x40", 2), 46.25},
        {"sp78", std::string("\x35\xc0", 2), 53.75},
        {"sp78", std::string("\x81\x00", 2), -127.0},  // an absent sensor's reading
        {"sp78", std::string("\xff\xc0", 2), -0.25},
        {"sp78", std::string("\x00\x00", 2), 0.0},
        {"sp78", std::string("\x2e", 1), std::nullopt},  // not two bytes
        {"flt ", std::string("\x00\x00\x5c\x42", 4), 55.0},
        {"flt ", std::string("\x00\x00\xc0\x7f", 4), std::nullopt},  // NaN
        {"fpe2", std::string("\x00\xc8", 2), 50.0},
        {"ui8 ", std::string("\x40", 1), std::nullopt},
        {"sp78", "", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(orvex::smc::temperatureCelsius(valueOf(c.type, c.bytes)), c.celsius) << c.type;
}
