/*
 * Decodes a key in two steps: value picks a decoding by the type's name and gives nothing unless
 * the byte count fits it, then scaled turns the number into a file's integer. "flt " and "ioft"
 * are read little-endian, the integer and fixed-point types big-endian. Nothing is kept between
 * calls.
 */
#include "macsmc_values.h"

#include "little_endian_single.h"
#include "sysfs_values.h"

#include <cmath>
#include <cstdlib>

namespace orvex::test::macsmc {

namespace {

// Lower case only; the -1 for other characters is refused by readsFixedPoint.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The fixed-point types the driver reads, by whole and fraction bits:
// unsigned fp2e to fp88 and fpe2, signed sp1e to spf0 (16 bits with the sign).
bool readsFixedPoint(bool isSigned, int whole, int fraction) {
    // sp78 passes as 7 + 8 + 1 sign bit; fp97 also adds up to 16 but is refused by the range
    // below.
    if (whole < 0 || fraction < 0 || whole + fraction + (isSigned ? 1 : 0) != 16) return false;
    return isSigned ? whole >= 1 : (whole >= 2 && whole <= 8) || whole == 14;
}

}  // namespace

const SensorKind *sensorKind(uint32_t code) {
    for (const SensorKind &kind : kSensorKinds)
        if (static_cast<char>(code >> 24) == kind.letter) return &kind;
    return nullptr;
}

std::optional<long double> value(uint32_t typeCode, const std::string &bytes) {
    std::string type = sysfs::codeText(typeCode);
    // A type code ending in NUL comes back shorter; padding lets "ui8" compare alike and keeps
    // type[3] within the string.
    type.resize(4, ' ');
    if (type == "flt " && bytes.size() == 4) return smc::littleEndianSingle(bytes.data());
    if (type == "ioft" && bytes.size() == 8) {
        unsigned long long raw = 0;
        // Starts from the last byte, the most significant: 00 80 01 and five zeros make 0x18000,
        // or 1.5 after the division.
        for (size_t i = 8; i-- > 0;) raw = (raw << 8) | static_cast<uint8_t>(bytes[i]);
        return static_cast<long double>(raw) / 65536.0L;
    }
    if (type.rfind("ui", 0) == 0 || type.rfind("si", 0) == 0) {
        // Parsing stops at the padding blank, so "ui8 " gives 8.
        unsigned long bits = std::strtoul(type.c_str() + 2, nullptr, 10);
        if ((bits != 8 && bits != 16 && bits != 32) || bytes.size() * 8 != bits) return std::nullopt;
        uint32_t raw = sysfs::bigEndian(bytes);
        if (type[0] == 'u') return raw;
        long long number = raw;
        // Two's complement by hand: si8 FE is 254 with its top bit set, and 254 - 256 is -2.
        if (raw >> (bits - 1)) number -= 1LL << bits;
        return number;
    }
    if ((type.rfind("fp", 0) == 0 || type.rfind("sp", 0) == 0) && bytes.size() == 2) {
        bool isSigned = type[0] == 's';
        int whole = hexDigit(type[2]), fraction = hexDigit(type[3]);
        if (!readsFixedPoint(isSigned, whole, fraction)) return std::nullopt;
        uint32_t raw = sysfs::bigEndian(bytes);
        long long number = isSigned ? static_cast<int16_t>(raw) : static_cast<long long>(raw);
        // sp78 2D 80 is 11648, divided by 256 is 45.5, which scale 1000 makes 45500.
        return std::ldexp(static_cast<long double>(number), -fraction);
    }
    return std::nullopt;
}

// Truncates towards zero, so -1.5 at scale 1 becomes -1.
long long scaled(long double number, long long scale) { return static_cast<long long>(std::trunc(number * scale)); }

}  // namespace orvex::test::macsmc
