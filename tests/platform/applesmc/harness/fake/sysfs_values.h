// The driver's conversions between SMC values and its files' text: the
// kernel's decimal parsers, little-endian float rpm, codes as "%s" (fpe2
// rpm are fpe2.h's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvex::test::sysfs {

// kstrtoul(text, 10): an optional '+', decimal digits, one trailing newline;
// nothing where the kernel gives an error (also on overflow).
std::optional<unsigned long> parseUnsigned(const std::string &text);
// kstrtol(text, 10), as hwmon's channel files parse: '+' or '-' allowed.
std::optional<long> parseSigned(const std::string &text);
// The error kstrtol(text, 10) gives where parseSigned gives nothing: ERANGE
// for a well-formed number outside long, EINVAL for anything else.
int signedError(const std::string &text);
// simple_strtoul(text, NULL, 10): the leading decimal digits, 0 where there
// are none (no sign, no blank skipped); wraps past 64 bits, as the kernel's does.
unsigned long leadingDigits(const std::string &text);

// "%u\n" / "%d\n".
std::string line(long value);

// The T2's "flt ": a little-endian IEEE-754 single; whole rpm, 0 when
// negative or below 1.
unsigned long floatRpm(const std::string &bytes);  // 4 bytes
std::string floatBytes(unsigned long rpm);

// Big-endian unsigned of 1 to 4 bytes.
uint32_t bigEndian(const std::string &bytes);

// "%s" of a four-character code: stops at a NUL, as the driver's string does.
std::string codeText(uint32_t code);

}  // namespace orvex::test::sysfs
