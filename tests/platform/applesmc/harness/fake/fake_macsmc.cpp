/*
 * Builds an hwmon folder from a key table: the constructor decides once which files exist, what
 * the fan labels say and which targets take writes. The value files look their key up at each
 * read, so a stored target shows in the next read and in the hidden file. Sensor files, fan files
 * and the limits of a target write all go through readScaled. A write passes from writeTarget
 * through setManual, when the mode has to change, to the stored key. The file handlers share
 * profile_ and manual_, and rely on the base class's lock around each call.
 */
#include "fake_macsmc.h"

#include "fan_key_name.h"
#include "fixed_keys.h"
#include "macsmc_values.h"
#include "sysfs_values.h"
#include "value_types.h"

#include <cerrno>
#include <cstring>

namespace orvex::test {

using platform::FaultPoint;
using platform::ProfileKey;
using sysfs::line;

namespace {

constexpr uint32_t kManualBitsKey = smc::kManualBitsKey.code;

}  // namespace

// Only a reference to layout is kept, so it must outlive this object. The handlers capture this
// and run long after the constructor has returned.
FakeMacsmc::FakeMacsmc(platform::Profile profile, const FakeLayout &layout, unsigned hwmon)
    : FakeDriverFiles(SysfsExtras::Device::macsmc, hwmonDir(hwmon)),
      profile_(std::move(profile)),
      layout_(layout),
      dir_(hwmonDir(hwmon) + "/") {
    addHiddenFile(kSmcFile, [this](std::string &out) {
        out = profile_.text();
        return 0;
    });
    addFile(dir_ + "name", [](std::string &out) {
        out = "macsmc_hwmon\n";
        return 0;
    });
    addSensorFiles();
    addFanFiles();
}

int FakeMacsmc::readScaled(uint32_t code, long long scale, long long &value) const {
    // The checks go from missing key to failing read to unreadable type, so a key with both of the
    // last two troubles gives EIO. On an error value is left as it was.
    const ProfileKey *k = profile_.find(code);
    if (!k) return EINVAL;
    if (profile_.fault(FaultPoint::read, code)) return EIO;
    // A key listed with fewer bytes than its size reads as if zeros followed; macsmc::value needs
    // the full length to match it against the type.
    std::string bytes(k->bytes.begin(), k->bytes.end());
    bytes.resize(k->size, '\0');
    auto number = macsmc::value(k->type, bytes);
    if (!number) return EOPNOTSUPP;
    value = macsmc::scaled(*number, scale);
    return 0;
}

// Every T, P, I and V key, numbered in key order within its kind.
void FakeMacsmc::addSensorFiles() {
    for (const macsmc::SensorKind &kind : macsmc::kSensorKinds) {
        unsigned channel = kind.first;
        for (const ProfileKey &k : profile_.keys) {
            // The number advances for each key of the letter, even one whose type cannot be read:
            // its label works and its input fails with EOPNOTSUPP, and later keys keep their
            // place. With two V keys the files are in0 and in1, with two T keys temp1 and temp2.
            if (static_cast<char>(k.code >> 24) != kind.letter) continue;
            std::string prefix = dir_ + kind.stem + std::to_string(channel++) + "_";
            uint32_t code = k.code;
            long long scale = kind.scale;
            addFile(prefix + "label", [code](std::string &out) {
                out = sysfs::codeText(code) + "\n";
                return 0;
            });
            addFile(prefix + "input", [this, code, scale](std::string &out) {
                long long value = 0;
                if (int error = readScaled(code, scale, value)) return error;
                out = line(static_cast<long>(value));
                return 0;
            });
        }
    }
}

void FakeMacsmc::addFanFiles() {
    long long fans = 0;
    // A fan count that is missing, fails or has an unreadable type means no fan files; the sensor
    // files stay.
    if (readScaled(smc::kFanCountKey.code, 1, fans) != 0) return;
    bool hasBits = profile_.find(kManualBitsKey) != nullptr;
    for (unsigned fan = 0; fan < static_cast<unsigned>(fans) && fan < smc::kMaxFans; ++fan) {
        std::string prefix = dir_ + "fan" + std::to_string(fan + 1) + "_";
        struct Speed {
            const char *suffix, *file;
        };
        for (Speed s : {Speed{smc::kFanActual, "input"}, Speed{smc::kFanMinimum, "min"}, Speed{smc::kFanMaximum, "max"},
                        Speed{smc::kFanTarget, "target"}}) {
            uint32_t code = smc::fanKeyCode(fan, s.suffix);
            // Left empty, this makes the file 0444. The shared bits key makes the target of every
            // fan served here writable under fanControl; without it each fan needs its own mode
            // key, so a table with F0Md alone has fan1_target writable and fan2_target read-only.
            Writer write;
            bool modeKey = hasBits || profile_.find(smc::fanKeyCode(fan, smc::kFanMode));
            if (s.file == std::string("target") && layout_.fanControl && modeKey)
                write = [this, fan](const std::string &text) { return writeTarget(fan, text); };
            addFile(
                prefix + s.file,
                [this, code](std::string &out) {
                    long long rpm = 0;
                    if (int error = readScaled(code, 1, rpm)) return error;
                    out = line(static_cast<long>(rpm));
                    return 0;
                },
                write);
        }
        // The label is read once at load: F{N}ID from byte 4, else "Fan N".
        std::string label = "Fan " + std::to_string(fan) + "\n";
        // The file number is one above the fan's: without a usable 16-byte key, fan1_label reads
        // "Fan 0". The text may fill all 12 bytes without a NUL, hence strnlen.
        const ProfileKey *id = profile_.find(smc::fanKeyCode(fan, smc::kFanLabel));
        if (id && id->size == 16 && !profile_.fault(FaultPoint::read, id->code)) {
            std::string bytes(id->bytes.begin(), id->bytes.end());
            bytes.resize(16, '\0');
            label = std::string(bytes.data() + 4, strnlen(bytes.data() + 4, 12)) + "\n";
        }
        addFile(prefix + "label", [label](std::string &out) {
            out = label;
            return 0;
        });
    }
}

// Manual mode by the fan's "FS! " bit where that key exists, else F{N}Md.
int FakeMacsmc::setManual(unsigned fan, bool on) {
    if (ProfileKey *bits = profile_.find(kManualBitsKey)) {
        // A bits key of the wrong size is an error, with no fall back to the mode key.
        if (bits->size != 2) return EINVAL;
        if (profile_.fault(FaultPoint::read, kManualBitsKey) || profile_.fault(FaultPoint::write, kManualBitsKey))
            return EIO;
        // The other fans' bits must survive, so the word is read, changed and written whole, and a
        // failing read stops it as a failing write does. Turning fan 1 on in 00 01 stores 00 03;
        // turning it off again stores 00 01.
        std::string bytes(bits->bytes.begin(), bits->bytes.end());
        bytes.resize(2, '\0');
        uint32_t value = sysfs::bigEndian(bytes);
        value = on ? value | (1u << fan) : value & ~(1u << fan);
        uint8_t out[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xff)};
        profile_.store(*bits, out, 2);
        return 0;
    }
    ProfileKey *mode = profile_.find(smc::fanKeyCode(fan, smc::kFanMode));
    if (!mode || mode->size != 1) return EINVAL;
    if (profile_.fault(FaultPoint::write, mode->code)) return EIO;
    // The byte belongs to one fan and is replaced outright, so only a write fault matters here.
    uint8_t out = on ? 1 : 0;
    profile_.store(*mode, &out, 1);
    return 0;
}

// 0 gives the fan back to automatic; a speed within the live minimum and
// maximum puts it in manual mode once, then sets its target.
int FakeMacsmc::writeTarget(unsigned fan, const std::string &text) {
    auto number = sysfs::parseSigned(text);
    if (!number) return sysfs::signedError(text);
    // Handled before the limits, which 0 would normally fail. The target key keeps its old speed,
    // and the fan is forgotten only after the mode change succeeded, so the next speed sets manual
    // mode again.
    if (*number == 0) {
        if (int error = setManual(fan, false)) return error;
        manual_.erase(fan);
        return 0;
    }
    long long minimum = 0, maximum = 0;
    if (int error = readScaled(smc::fanKeyCode(fan, smc::kFanMinimum), 1, minimum)) return error;
    if (int error = readScaled(smc::fanKeyCode(fan, smc::kFanMaximum), 1, maximum)) return error;
    // Both ends are allowed and were truncated to whole rpm: a maximum of 6200.75 admits 6200 and
    // refuses 6201.
    if (*number < minimum || *number > maximum) return EINVAL;
    // manual_ records what this driver did, not what the key says, so a fan already manual in the
    // profile is still set once. If the target store below fails, the fan stays marked and a retry
    // goes straight to the target.
    if (!manual_.count(fan)) {
        if (int error = setManual(fan, true)) return error;
        manual_.insert(fan);
    }
    uint32_t code = smc::fanKeyCode(fan, smc::kFanTarget);
    ProfileKey *target = profile_.find(code);
    if (!target) return EINVAL;
    if (profile_.fault(FaultPoint::write, code)) return EIO;
    std::string bytes;
    if (target->type == smc::kFloatType.code && target->size == 4) {
        bytes = sysfs::floatBytes(static_cast<unsigned long>(*number));
    } else if (target->size == 2) {
        // Two fraction bits: 2000 rpm becomes 8000, stored as 1F 40, which readScaled turns back
        // into 2000 for an fpe2 key.
        auto raw = static_cast<uint32_t>(*number) << 2;
        bytes = {static_cast<char>(raw >> 8), static_cast<char>(raw & 0xff)};
    } else {
        return EOPNOTSUPP;
    }
    profile_.store(*target, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return 0;
}

}  // namespace orvex::test
