/*
 * Answers questions about a fan by reading and writing SMC keys over one connection, and turns
 * failures into short phrases. Every read goes through read() and every write through
 * writeValue(), which keeps the status that lastWriteRefused() looks at. limits() finds out which
 * ForcedBy applies to a fan; modeKey(), setForced() and forcedIn() need that answer to pick the
 * key and the byte layout.
 */
#include "fan_keys.h"

#include <cstdio>
#include <cstring>

#include "fan_key_name.h"
#include "fan_limits.h"
#include "float_value.h"
#include "held_bytes.h"
#include "status_text.h"
#include "temperature_value.h"
#include "value_text.h"

namespace orvex::fand {
namespace {

std::string failed(const char *what, const std::string &key, kern_return_t status) {
    return std::string(what) + " " + key + " failed: " + smc::statusText(status);
}

}  // namespace

std::string fanKey(int index, const char *suffix) { return smc::fanKeyName(index, suffix).text; }

std::string modeKey(int index, ForcedBy forcedBy) {
    return forcedBy == ForcedBy::ownKey       ? fanKey(index, smc::kFanMode)
           : forcedBy == ForcedBy::sharedBits ? smc::kManualBitsKey.text
                                              : "";
}

kern_return_t FanKeys::read(const std::string &key, SMCValue &value) {
    // Cleared first so that nothing of an earlier value is left after a failed read; has() looks
    // at the size alone and not at the status.
    value = SMCValue{};
    return SMCReadKey2(key.c_str(), &value, connection_);
}

bool FanKeys::has(const std::string &key) {
    SMCValue value;
    read(key, value);
    return value.size > 0;
}

int FanKeys::fanCount() {
    SMCValue value;
    if (read(smc::kFanCountKey.text, value) != kIOReturnSuccess || value.size == 0) return 0;
    return static_cast<int>(smc::unsignedValue(value));
}

std::optional<FanLimits> FanKeys::limits(int index, LimitsProblem &problem) {
    FanLimits limits;
    SMCValue maximum;
    // The minimum is kept whole in the result, with its type, size and bytes; the maximum goes to
    // a local because only its rpm is returned.
    for (auto [suffix, value] : {std::pair{smc::kFanMinimum, &limits.minimum}, std::pair{smc::kFanMaximum, &maximum}}) {
        const std::string key = fanKey(index, suffix);
        kern_return_t status = read(key, *value);
        if (status != kIOReturnSuccess) {
            problem.why = failed("reading", key, status);
            return std::nullopt;
        }
        if (value->size == 0) {
            problem.why = "the SMC has no " + key;
            return std::nullopt;
        }
        // Encoding 0 rpm into a copy shows whether the key's type and size can take a speed, while
        // the bytes just read stay as they are.
        SMCValue probe = *value;
        if (!smc::encodeFanSpeed(0, probe)) {
            problem.why = key + " is of type \"" + std::string(value->type) + "\" and size " +
                          std::to_string(value->size) + ", not a speed this daemon can write";
            return std::nullopt;
        }
    }
    const double minimumRpm = reportedRpm(limits.minimum), maximumRpm = reportedRpm(maximum);
    problem.why = unusableLimits(minimumRpm, maximumRpm);
    if (!problem.why.empty()) {
        // Set here and in none of the returns above, since only here were both keys read in a type
        // that can be written.
        problem.leaveFan = true;
        return std::nullopt;
    }
    // Whole numbers from 0 to kHighestFanMaximum now.
    limits.minimumRpm = static_cast<int>(minimumRpm);
    limits.maximumRpm = static_cast<int>(maximumRpm);
    // The status is not checked: a fan without a target key still has usable limits.
    read(fanKey(index, smc::kFanTarget), limits.target);
    // The fan's own key wins when the machine has both; with neither, forcedBy stays none and
    // setForced() turns the fan down.
    if (has(fanKey(index, smc::kFanMode)))
        limits.forcedBy = ForcedBy::ownKey;
    else if (has(smc::kManualBitsKey.text))
        limits.forcedBy = ForcedBy::sharedBits;
    return limits;
}

std::optional<double> FanKeys::temperature(const std::string &key) {
    SMCValue value;
    if (read(key, value) != kIOReturnSuccess) return std::nullopt;
    return smc::temperatureCelsius(value);
}

std::optional<int> FanKeys::actualSpeed(int index) {
    SMCValue value;
    if (read(fanKey(index, smc::kFanActual), value) != kIOReturnSuccess || value.size == 0) return std::nullopt;
    const double rpm = reportedRpm(value);
    // Written as a negated range so that NaN, which fails both comparisons, also gives nothing and
    // never reaches the cast. The cast drops the fraction: 1999.75 becomes 1999.
    if (!(rpm >= 0 && rpm <= kHighestFanMaximum)) return std::nullopt;
    return static_cast<int>(rpm);
}

std::string FanKeys::writeSpeed(const SMCValue &like, int rpm) {
    // The copy carries the key, type and size that the speed must fit, and leaves the caller's
    // value untouched.
    SMCValue value = like;
    if (!smc::encodeFanSpeed(rpm, value))
        return std::to_string(rpm) + " rpm does not fit " + std::string(like.key) + " of type \"" + like.type + "\"";
    return writeValue(value);
}

std::string FanKeys::writeValue(const SMCValue &value) {
    // Stored on success too, so that lastWriteRefused() speaks of the latest write alone and not
    // of an older refusal.
    kern_return_t status = lastWrite_ = SMCWriteKey2(value, connection_);
    return status == kIOReturnSuccess ? std::string() : failed("writing", value.key, status);
}

std::string FanKeys::readValue(const std::string &key, SMCValue &value) {
    kern_return_t status = read(key, value);
    if (status != kIOReturnSuccess) return failed("reading", key, status);
    // A read that succeeds with size 0 is the SMC's answer for a key it lacks.
    if (value.size == 0) return "the SMC has no " + key;
    return {};
}

std::string FanKeys::setForced(int index, ForcedBy forcedBy, bool on) {
    if (forcedBy == ForcedBy::none) return "fan " + std::to_string(index) + " has no forced mode";
    const std::string key = modeKey(index, forcedBy);
    SMCValue value;
    // The present value is needed before the change: it brings the type and size to write with,
    // and for the shared bits the state of the other fans.
    if (std::string problem = readValue(key, value); !problem.empty()) return problem;
    if (forcedBy == ForcedBy::ownKey) {
        // The mode is a big-endian number, so its 1 or 0 goes in the last held byte and the rest
        // are zero: with two bytes held, on is 00 01.
        std::memset(value.bytes, 0, sizeof value.bytes);
        value.bytes[value.size > 0 ? smc::heldBytes(value) - 1 : 0] = on ? 1 : 0;
    } else {
        // The bits are a big-endian number: fan 0 is the lowest bit of the last byte.
        const auto held = static_cast<uint32_t>(smc::heldBytes(value));
        const auto fanBit = static_cast<uint32_t>(index);  // a negative index is past every bit
        // Keeps the byte index below from passing the front of the value: two held bytes have bits
        // 0 to 15, so fan 16 is turned down.
        if (fanBit >= 8 * held) return key + " has no bit for fan " + std::to_string(index);
        // With two bytes held, fan 9 is in byte 2 - 1 - 9 / 8 = 0, at bit 9 % 8 = 1.
        char &byte = value.bytes[held - 1 - fanBit / 8];
        const char bit = static_cast<char>(1u << (fanBit % 8));
        // The other fans' bits go back as they were read.
        byte = on ? static_cast<char>(byte | bit) : static_cast<char>(byte & ~bit);
    }
    return writeValue(value);
}

// Reads the layout that setForced() writes, from a value already in hand, so it needs no
// connection.
std::optional<bool> forcedIn(const SMCValue &mode, int index, ForcedBy forcedBy) {
    const int held = smc::heldBytes(mode);
    if (held == 0 || index < 0) return std::nullopt;
    // Taken as unsigned so that a byte of 0xFF counts as 255 and fails the test for more than 1,
    // instead of passing as -1.
    const auto last = static_cast<unsigned char>(mode.bytes[held - 1]);
    if (forcedBy == ForcedBy::ownKey) {
        for (int i = 0; i + 1 < held; ++i)
            if (mode.bytes[i] != 0) return std::nullopt;
        if (last > 1) return std::nullopt;
        return last == 1;
    }
    // ForcedBy::none ends here as well, with no answer.
    if (forcedBy != ForcedBy::sharedBits || index >= 8 * held) return std::nullopt;
    const auto byte = static_cast<unsigned char>(mode.bytes[held - 1 - index / 8]);
    // With a byte of 6, fan 1 gives 6 >> 1 = 3, whose lowest bit is 1, so it is forced; fan 0
    // gives 6, whose lowest bit is 0.
    return (byte >> (index % 8) & 1) != 0;
}

}  // namespace orvex::fand
