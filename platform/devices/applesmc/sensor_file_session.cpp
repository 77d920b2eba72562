#include "sensor_file_session.h"

#include "errno_status.h"
#include "fan_writes.h"
#include "fpe2.h"
#include "key_types.h"
#include "sysfs_text.h"
#include "temperature_text.h"

#include "little_endian_single.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvex::platform::applesmc {

namespace {

constexpr uint32_t kFanIdSize = 16;  // F{i}ID: 4 bytes the driver skips, then the label
constexpr size_t kLabelOffset = 4;
constexpr unsigned kMaxTemperatures = 256;
constexpr double kMillidegreesPerSp78 = 1000.0 / 256;

// The files beside the temperatures of a layout that labels every kind,
// as hwmon numbers them ("in" from 0), and their units per SMC unit.
struct MeasurementFiles {
    const char *stem;
    unsigned first;
    double scale;
};
constexpr MeasurementFiles kMeasurementFiles[] = {{"power", 1, 1e6}, {"curr", 1, 1e3}, {"in", 0, 1e3}};

std::string bigEndian(uint32_t value, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[size - 1 - i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

std::string fileName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

bool isFanInput(uint32_t code) {
    const FanKeyFile *entry = fanKeyFile(code);
    return entry && entry->file == FanFile::input;
}

// The label the hwmon layout gives a fan that has no F{i}ID: not the key's.
bool isDefaultLabel(const FanLayout &layout, uint32_t code, const std::string &text) {
    auto fan = fanIndexOfKey(code);
    return layout.row().labelsFansWithoutId && fan && sysfs::withoutNewline(text) == "Fan " + std::to_string(*fan);
}

// A mainline driver on a T2 machine: its fan keys are 4-byte floats, which
// the driver's fan files refuse with EINVAL. Said once, however many
// connections find it.
void noteUndecodableFans(const std::string &path) {
    deviceDiagnosticOnce("applesmc undecodable fans",
                         "applesmc: " + fileName(path) +
                             ": this kernel's driver cannot decode this machine's fan values; the key table can, "
                             "as root");
}

}  // namespace

kern_return_t SensorFileSession::open(FanLayout layout, std::unique_ptr<SmcSession> &session) {
    std::unique_ptr<SensorFileSession> s(new SensorFileSession);
    s->layout_ = std::move(layout);
    const std::set<std::string> files = s->layout_.fileNames();
    s->add(smc::kFanCountKey.code, smc::kUi8Type.code, 1, Source::fanCount);
    s->addFanKeys(files);
    s->addTemperatureKeys(files);
    if (s->layout_.row().labelsEveryKind) s->addMeasurementKeys(files);
    s->add(smc::kKeyCountKey.code, smc::kUi32Type.code, 4, Source::keyCount);
    std::stable_sort(s->keys_.begin(), s->keys_.end(),
                     [](const VirtualKey &a, const VirtualKey &b) { return a.code < b.code; });
    session = std::move(s);
    return KERN_SUCCESS;
}

// The first key added under a code keeps it.
void SensorFileSession::add(uint32_t code, uint32_t type, uint32_t size, Source source, std::string path,
                            double scale) {
    if (find(code)) return;
    bool known = source == Source::keyCount || source == Source::fanCount || source == Source::modeKey;
    keys_.push_back(
        {code, type, size, source, std::move(path), scale, {}, known ? Presence::present : Presence::unprobed});
}

void SensorFileSession::addFanKeys(const std::set<std::string> &files) {
    auto listed = [&files](const std::string &path) { return files.count(fileName(path)) > 0; };
    while (fanFiles_ < smc::kMaxFans && listed(layout_.fanPath(fanFiles_ + 1, FanFile::input))) ++fanFiles_;
    for (unsigned fan = 1; fan <= fanFiles_; ++fan) {
        for (const auto &entry : kFanKeyFiles) {
            std::string path = layout_.fanPath(fan, entry.file);
            if (listed(path))
                add(smc::fanKeyCode(fan - 1, entry.suffix), smc::kFpe2Type.code, 2, Source::fanSpeed, path);
        }
        // A driver that sets only targets takes F{i}Md where the target is
        // writable; it cannot show the mode, so the key reads what was asked.
        std::string target = layout_.fanPath(fan, FanFile::output);
        struct stat st {};
        if (layout_.row().setsOnlyTargets && listed(target) && ::stat(target.c_str(), &st) == 0 &&
            (st.st_mode & S_IWUSR))
            add(smc::fanKeyCode(fan - 1, smc::kFanMode), smc::kUi8Type.code, 1, Source::modeKey, target);
        std::string label = layout_.fanPath(fan, FanFile::label);
        if (listed(label))
            add(smc::fanKeyCode(fan - 1, smc::kFanLabel), smc::kFdsType.code, kFanIdSize, Source::fanLabel, label);
    }
    if (fanFiles_ > 0 && layout_.row().manualFile)
        add(smc::kManualBitsKey.code, smc::kUi16Type.code, 2, Source::manualBits);
}

// Temperature labels cost the driver no SMC transaction: they are read here,
// as the keys' names order the table.
void SensorFileSession::addTemperatureKeys(const std::set<std::string> &files) {
    for (unsigned sensor = 1; sensor <= kMaxTemperatures; ++sensor) {
        std::string input = layout_.tempPath(sensor, false);
        if (!files.count(fileName(input))) break;
        std::string label;
        if (sysfs::SysfsFile(layout_.tempPath(sensor, true), false).read(label) != KERN_SUCCESS) continue;
        if (auto code = sysfs::parseFourChars(label)) add(*code, smc::kSp78Type.code, 2, Source::temperature, input);
    }
}

void SensorFileSession::addMeasurementKeys(const std::set<std::string> &files) {
    for (const MeasurementFiles &kind : kMeasurementFiles) {
        for (unsigned n = kind.first; n < kind.first + kMaxTemperatures; ++n) {
            std::string stem = layout_.sensorPath(kind.stem + std::to_string(n) + "_");
            if (!files.count(fileName(stem + "input"))) break;
            std::string label;
            if (sysfs::SysfsFile(stem + "label", false).read(label) != KERN_SUCCESS) continue;
            if (auto code = sysfs::parseFourChars(label))
                add(*code, smc::kFloatType.code, smc::kFloatSize, Source::measurement, stem + "input", kind.scale);
        }
    }
}

SensorFileSession::VirtualKey *SensorFileSession::find(uint32_t code) {
    for (auto &key : keys_)
        if (key.code == code) return &key;
    return nullptr;
}

bool SensorFileSession::present(VirtualKey &key) {
    if (key.presence == Presence::unprobed) {
        std::string ignored;
        fetch(key, ignored);
    }
    return key.presence == Presence::present;
}

const std::vector<const SensorFileSession::VirtualKey *> &SensorFileSession::table() {
    if (!table_) {
        std::vector<const VirtualKey *> keys;
        for (auto &key : keys_)
            if (present(key)) keys.push_back(&key);
        table_ = std::move(keys);
    }
    return *table_;
}

unsigned SensorFileSession::fanCount() {
    if (!fans_) {
        unsigned n = 0;
        while (n < fanFiles_) {
            VirtualKey *input = find(smc::fanKeyCode(n, smc::kFanActual));
            if (!input || !present(*input)) break;
            ++n;
        }
        fans_ = n;
    }
    return *fans_;
}

kern_return_t SensorFileSession::call(const SmcBlock &in, SmcBlock &out) {
    switch (in.command) {
    case kCmdKeyAtIndex:
        if (in.index >= table().size()) return kIOReturnBadArgument;
        out.key = table()[in.index]->code;
        out.result = 0;
        return KERN_SUCCESS;
    case kCmdKeyInfo: {
        VirtualKey *key = find(in.key);
        if (key && present(*key))
            answerKeyInfo(out, key->size, key->type);
        else
            answerUnknownKey(out);
        return KERN_SUCCESS;
    }
    case kCmdReadBytes: {
        VirtualKey *key = find(in.key);
        if (key && key->presence == Presence::absent) key = nullptr;
        std::string bytes;
        kern_return_t status = key ? fetch(*key, bytes) : KERN_SUCCESS;  // the first read also probes
        if (!key || key->presence == Presence::absent) {
            answerUnknownKey(out);
            return KERN_SUCCESS;
        }
        if (status) return status;
        answerBytes(out, bytes, in.dataSize);
        return KERN_SUCCESS;
    }
    case kCmdWriteBytes: {
        // A target written after this connection gave the fan back would take
        // it again on a driver that sets only targets; the SMC keeps it unused
        // until manual mode, so it is taken with nothing written.
        auto fan = fanIndexOfKey(in.key);
        VirtualKey *mode = fan ? find(smc::fanKeyCode(*fan, smc::kFanMode)) : nullptr;
        if (mode && mode->source == Source::modeKey && mode->automatic &&
            in.key == smc::fanKeyCode(*fan, smc::kFanTarget) && in.dataSize == 2)
            return KERN_SUCCESS;
        kern_return_t status = writeThroughFanFiles(layout_, in, std::nullopt);
        VirtualKey *key = find(in.key);
        if (status == KERN_SUCCESS && key && key->source == Source::modeKey) {
            key->asked = in.data[0];
            key->automatic = in.data[0] == 0;
        }
        return status;
    }
    default: return kIOReturnUnsupported;
    }
}

kern_return_t SensorFileSession::fetch(VirtualKey &key, std::string &bytes) {
    switch (key.source) {
    case Source::keyCount: bytes = bigEndian(static_cast<uint32_t>(table().size()), 4); return KERN_SUCCESS;
    case Source::fanCount: bytes = bigEndian(fanCount(), 1); return KERN_SUCCESS;
    case Source::manualBits: return readManual(key, bytes);
    case Source::modeKey: bytes.assign(1, static_cast<char>(key.asked)); return KERN_SUCCESS;
    case Source::fanSpeed:
    case Source::fanLabel:
    case Source::temperature:
    case Source::measurement: {
        std::string text;
        if (kern_return_t status = readFile(key, text)) return status;
        if (key.source == Source::fanLabel && isDefaultLabel(layout_, key.code, text)) {
            key.presence = Presence::absent;
            return kIOReturnNotFound;
        }
        return value(key, text, bytes);
    }
    }
    return kIOReturnError;
}

// A file the driver made for a key the SMC lacks answers EINVAL: the key is
// not there. Any other failure may pass, so the key stays.
kern_return_t SensorFileSession::readFile(VirtualKey &key, std::string &text) {
    if (!key.file.isOpen()) key.file = sysfs::SysfsFile(key.path, false);
    kern_return_t status = key.file.read(text);
    if (key.presence == Presence::unprobed) {
        bool missing = !key.file.isOpen() || status == kIOReturnBadArgument;
        key.presence = missing ? Presence::absent : Presence::present;
        if (key.file.isOpen() && status == kIOReturnBadArgument && isFanInput(key.code)) noteUndecodableFans(key.path);
    }
    return status;
}

// "FS! " is there when the fans counted in FNum have manual-control files that read.
kern_return_t SensorFileSession::readManual(VirtualKey &key, std::string &bytes) {
    unsigned fans = fanCount();
    uint16_t bits = 0;
    kern_return_t status = fans > 0 ? readManualBits(layout_, fans, bits) : kIOReturnNotFound;
    if (key.presence == Presence::unprobed)
        key.presence =
            status == kIOReturnBadArgument || status == kIOReturnNotFound ? Presence::absent : Presence::present;
    if (status) return status;
    bytes = bigEndian(bits, 2);
    return KERN_SUCCESS;
}

// The key's bytes rebuilt from its file's text, in the SMC's encoding.
kern_return_t SensorFileSession::value(const VirtualKey &key, const std::string &text, std::string &bytes) const {
    switch (key.source) {
    case Source::fanSpeed: {
        auto rpm = sysfs::parseCount(text);
        if (!rpm || *rpm >= smc::kFpe2SpeedLimit) return sysfs::kMalformedFile;
        char raw[2];
        smc::fpe2FromRpm(*rpm, raw);
        bytes.assign(raw, 2);
        return KERN_SUCCESS;
    }
    case Source::fanLabel: {
        std::string label(sysfs::withoutNewline(text));
        if (label.size() > kFanIdSize - kLabelOffset || label.find('\0') != std::string::npos)
            return sysfs::kMalformedFile;
        bytes.assign(kFanIdSize, '\0');
        bytes.replace(kLabelOffset, label.size(), label);
        return KERN_SUCCESS;
    }
    case Source::measurement: {
        auto number = sysfs::parseSigned(text);
        if (!number) return sysfs::kMalformedFile;
        bytes.assign(smc::kFloatSize, '\0');
        smc::putLittleEndianSingle(static_cast<float>(*number / key.scale), bytes.data());
        return KERN_SUCCESS;
    }
    case Source::temperature: {
        if (layout_.row().labelsEveryKind) {
            // Any type the driver reads, in millidegrees: the nearest sp78.
            auto milli = sysfs::parseSigned(text);
            if (!milli) return sysfs::kMalformedFile;
            long raw = std::lround(*milli / kMillidegreesPerSp78);
            if (raw < INT16_MIN || raw > INT16_MAX) return sysfs::kMalformedFile;
            bytes = bigEndian(static_cast<uint16_t>(raw), 2);
            return KERN_SUCCESS;
        }
        auto milli = parseTemperature(text);
        uint8_t raw[2];
        if (!milli || !sp78FromMillidegrees(*milli, raw)) return sysfs::kMalformedFile;
        bytes.assign(reinterpret_cast<const char *>(raw), 2);
        return KERN_SUCCESS;
    }
    default: return kIOReturnError;
    }
}

}  // namespace orvex::platform::applesmc
