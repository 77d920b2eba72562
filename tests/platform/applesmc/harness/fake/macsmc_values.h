// How the macsmc_hwmon driver reads the SMC's keys: which keys become which
// sensor files, in what units, and the value of a key of each type it reads.
// The fake serves its files so; the tests that predict what the device
// makes of them (macsmc_view.h) read the same rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvex::test::macsmc {

// A key's first letter, the file stem, hwmon's first channel number and the
// scale from the SMC's unit to the file's.
struct SensorKind {
    char letter;
    const char *stem;
    unsigned first;
    long long scale;
};
inline constexpr SensorKind kSensorKinds[] = {
    {'T', "temp", 1, 1000}, {'P', "power", 1, 1000000}, {'I', "curr", 1, 1000}, {'V', "in", 0, 1000}};

// The kind of sensor file key `code` gets, or nullptr.
const SensorKind *sensorKind(uint32_t code);

// The value of `bytes` (the key's whole size) of type `type`, or nothing
// for a type the driver does not read: "flt ", "ioft" (48.16), ui8/16/32,
// si8/16/32, fp2e to fp88 and fpe2, sp1e to spf0.
std::optional<long double> value(uint32_t type, const std::string &bytes);

// `number` in a file's integer units, `scale` of them per SMC unit, truncated.
long long scaled(long double number, long long scale);

}  // namespace orvex::test::macsmc
