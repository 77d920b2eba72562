/*
 * Turns a profile into the one that shows the same machine through macsmc_hwmon. Each sensor and
 * fan value is decoded and scaled to the driver's integer units, then encoded again as a key, so
 * the driver's loss of precision is in the result. Keys and fault directives gather in a View,
 * while the fan pass also collects the keys that stay writable. The text is made last, because it
 * adds a write fault for every key outside that set.
 */
#include "macsmc_view.h"

#include "fake/macsmc_values.h"
#include "fake/sysfs_values.h"
#include "fan_key_name.h"
#include "fixed_keys.h"
#include "fpe2.h"
#include "little_endian_single.h"
#include "profile.h"
#include "value_types.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>

namespace orvex::test {

using platform::ProfileKey;

namespace {

// One sp78 step is 1/256 degree, or 3.90625 millidegrees.
constexpr double kMillidegreesPerSp78 = 1000.0 / 256;
constexpr size_t kFanIdSize = 16, kLabelOffset = 4;

std::string bytesOf(const ProfileKey &k) {
    std::string bytes(k.bytes.begin(), k.bytes.end());
    // Pads a short value with zeros, or cuts a long one, to the key's declared size.
    bytes.resize(k.size, '\0');
    return bytes;
}

std::string statusText(kern_return_t status) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(status));
    return text;
}

// The key name in a directive, quoted where it holds a blank.
std::string directiveKey(uint32_t code) {
    std::string key = sysfs::codeText(code);
    return key.find(' ') == std::string::npos ? key : "\"" + key + "\"";
}

// Collects the new profile's keys, in order of code, and its fault lines, which come after them. A
// key added twice keeps the later value. text adds the write faults to the stored ones, so it is
// to be called once per View.
class View {
public:
    void key(uint32_t code, uint32_t type, const std::string &bytes) {
        keys_[code] = {code, type, static_cast<uint32_t>(bytes.size()), {bytes.begin(), bytes.end()}};
    }
    void fail(const char *point, uint32_t code, kern_return_t status) {
        faults_ += std::string("fail ") + point + " " + directiveKey(code) + " " + statusText(status) + "\n";
    }
    std::string text(const std::set<uint32_t> &writable) {
        std::string out;
        for (const auto &[code, k] : keys_) {
            out += platform::formatKeyLine(k) + "\n";
            if (!writable.count(code)) fail("write", code, kIOReturnNotWritable);
        }
        return out + faults_;
    }

private:
    std::map<uint32_t, ProfileKey> keys_;
    std::string faults_;
};

void addSensors(const platform::Profile &profile, View &view) {
    for (const ProfileKey &k : profile.keys) {
        const macsmc::SensorKind *kind = macsmc::sensorKind(k.code);
        if (!kind) continue;
        auto number = macsmc::value(k.type, bytesOf(k));
        // A value that cannot be decoded still gets its key, holding zero, and the read fault
        // below keeps that zero from being taken for a reading.
        long long n = number ? macsmc::scaled(*number, kind->scale) : 0;
        if (kind->letter == 'T') {
            // 53750 millidegrees give 13760, stored high byte first as 35 c0. At 130 degrees the
            // result is 33280, beyond 16 signed bits, so zero is stored and reads fail.
            long raw = std::lround(static_cast<double>(n) / kMillidegreesPerSp78);
            bool fits = raw >= INT16_MIN && raw <= INT16_MAX;
            auto bits = static_cast<uint16_t>(fits ? raw : 0);
            view.key(k.code, smc::kSp78Type.code, {static_cast<char>(bits >> 8), static_cast<char>(bits & 0xff)});
            if (number && !fits) view.fail("read", k.code, kIOReturnIOError);
        } else {
            std::string bytes(smc::kFloatSize, '\0');
            // Dividing the already truncated integer, not the decoded number, keeps the driver's
            // truncation in the float.
            smc::putLittleEndianSingle(static_cast<float>(static_cast<double>(n) / static_cast<double>(kind->scale)),
                                       bytes.data());
            view.key(k.code, smc::kFloatType.code, bytes);
        }
        if (!number) view.fail("read", k.code, kIOReturnUnsupported);
    }
}

// The whole rpm of a fan key the driver reads, or nothing.
std::optional<uint32_t> rpm(const platform::Profile &profile, unsigned fan, const char *suffix) {
    const ProfileKey *k = profile.find(smc::fanKeyCode(fan, suffix));
    if (!k) return std::nullopt;
    auto number = macsmc::value(k->type, bytesOf(*k));
    if (!number) return std::nullopt;
    // Scale 1 leaves whole rpm.
    return static_cast<uint32_t>(macsmc::scaled(*number, 1));
}

// The fans whose fanN_input reads, from the first; each key its fan file's.
void addFans(const platform::Profile &profile, bool fanControl, View &view, std::set<uint32_t> &writable) {
    const ProfileKey *count = profile.find(smc::kFanCountKey.code);
    auto fans = count ? macsmc::value(count->type, bytesOf(*count)) : std::nullopt;
    // Only the key's presence counts here, not which bits are set.
    const bool bits = profile.find(smc::kManualBitsKey.code) != nullptr;
    unsigned shown = 0;
    // Stops at the first fan whose actual speed cannot be read, even if later ones could be: with
    // three fans and no readable F1Ac, only fan 0 is shown and FNum becomes 1.
    for (unsigned fan = 0; fans && fan < *fans && fan < smc::kMaxFans && rpm(profile, fan, smc::kFanActual); ++fan) {
        ++shown;
        for (const char *suffix : {smc::kFanActual, smc::kFanMinimum, smc::kFanMaximum, smc::kFanTarget}) {
            auto speed = rpm(profile, fan, suffix);
            // An unreadable minimum, maximum or target is left out of the profile, with no fault
            // line.
            if (!speed) continue;
            char fpe2[2];
            smc::fpe2FromRpm(*speed, fpe2);
            view.key(smc::fanKeyCode(fan, suffix), smc::kFpe2Type.code, std::string(fpe2, 2));
        }
        const ProfileKey *id = profile.find(smc::fanKeyCode(fan, smc::kFanLabel));
        if (id && id->size == kFanIdSize) {
            std::string bytes = bytesOf(*id);
            // The label ends at its first zero byte or after 12 bytes. The record is rebuilt from
            // zeros, so neither the leading four bytes nor anything behind the label carries over.
            std::string label(bytes.data() + kLabelOffset,
                              strnlen(bytes.data() + kLabelOffset, kFanIdSize - kLabelOffset));
            std::string record(kFanIdSize, '\0');
            record.replace(kLabelOffset, label.size(), label);
            view.key(id->code, smc::kFdsType.code, record);
        }
        // "FS! " gives control of every shown fan, a mode key only of its own.
        const bool targets = fanControl && (bits || profile.find(smc::fanKeyCode(fan, smc::kFanMode)));
        if (targets) {
            view.key(smc::fanKeyCode(fan, smc::kFanMode), smc::kUi8Type.code, std::string(1, '\0'));
            writable.insert({smc::fanKeyCode(fan, smc::kFanTarget), smc::fanKeyCode(fan, smc::kFanMode)});
        }
    }
    view.key(smc::kFanCountKey.code, smc::kUi8Type.code, std::string(1, static_cast<char>(shown)));
}

}  // namespace

std::string macsmcView(const std::string &text, bool fanControl) {
    platform::Profile profile;
    std::string error;
    if (!platform::parseProfile(text, "profile", profile, error)) return {};
    View view;
    std::set<uint32_t> writable;
    addSensors(profile, view);
    addFans(profile, fanControl, view, writable);
    return view.text(writable);
}

}  // namespace orvex::test
