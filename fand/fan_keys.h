// The SMC keys of fans and sensors on one connection: a fan's limits and
// speed keys (F%dMn, F%dMx, F%dTg), its forced mode (its own F%dMd where the
// machine has one, else its bit of "FS! "), and temperature readings. Speeds
// are written in the key's own type and size (float_value.h).
#pragma once

#include <IOKit/IOKitLib.h>

#include <optional>
#include <string>

#include "fan_key_name.h"
#include "fixed_keys.h"
#include "smc.h"

namespace orvex::fand {

// How a fan is put in forced mode on this machine.
enum class ForcedBy { none, ownKey, sharedBits };

// What a fan is at start: its minimum as the SMC holds it (Mn0), its
// maximum, its target key and how its forced mode is set.
struct FanLimits {
    SMCValue minimum{};
    SMCValue target{};                   // size 0 where the fan has no F%dTg
    int minimumRpm = 0, maximumRpm = 0;  // whole rpm, as fan_limits.h takes them
    ForcedBy forcedBy = ForcedBy::none;
};

// Why a fan's limits are not taken, in one phrase. `leaveFan`: the SMC
// answered, but with limits no fan has (fan_limits.h); that fan is left to
// it and the others go on. Otherwise a read failed or the keys are of a
// type the daemon cannot write.
struct LimitsProblem {
    std::string why;
    bool leaveFan = false;
};

// The key text of fan `index`'s `suffix` ("Mn" gives "F0Mn"), as a string.
std::string fanKey(int index, const char *suffix);
// The key that holds fan `index`'s forced mode: its F%dMd, "FS! ", or "" for none.
std::string modeKey(int index, ForcedBy forcedBy);

// Whether `mode`, a value of fan `index`'s mode key, has the fan forced:
// its own key holds 0 or 1, the shared bits hold one bit per fan. Nothing
// when the value holds neither (another number; no bit for the fan).
std::optional<bool> forcedIn(const SMCValue &mode, int index, ForcedBy forcedBy);

class FanKeys {
public:
    explicit FanKeys(io_connect_t connection) : connection_(connection) {}

    // Whether the machine has `key`: it names a value of some size (a value
    // whose bytes fail to read is there all the same).
    bool has(const std::string &key);
    // The machine's fan count (FNum), 0 when it has none or it does not read.
    int fanCount();
    // The fan's limits, or nothing with `problem` saying why.
    std::optional<FanLimits> limits(int index, LimitsProblem &problem);
    // A reading in degrees Celsius, or nothing when the read fails or the
    // value is no temperature.
    std::optional<double> temperature(const std::string &key);
    // Fan `index`'s own speed (F%dAc) in whole rpm, or nothing when the read
    // fails or the value is no speed.
    std::optional<int> actualSpeed(int index);

    // Each returns an empty string on success, else one phrase naming the
    // key and the status.
    // Writes `rpm` to `like.key` in `like`'s type and size.
    std::string writeSpeed(const SMCValue &like, int rpm);
    // Writes `value` back as it is.
    std::string writeValue(const SMCValue &value);
    // Whether the last write was refused as not writable (kIOReturnNotWritable).
    bool lastWriteRefused() const { return lastWrite_ == kIOReturnNotWritable; }
    // Turns fan `index`'s forced mode on or off.
    std::string setForced(int index, ForcedBy forcedBy, bool on);
    // Reads `key` into `value`; an empty string, else one phrase naming the
    // key and the status, or saying the SMC has no such key.
    std::string readValue(const std::string &key, SMCValue &value);

private:
    kern_return_t read(const std::string &key, SMCValue &value);

    io_connect_t connection_;
    kern_return_t lastWrite_ = kIOReturnSuccess;
};

}  // namespace orvex::fand
