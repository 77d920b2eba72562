/*
 * Turns an emulator profile's key table into a set of files, each with a read callback and, where
 * writing is allowed, a write callback that returns 0 or an errno value. The constructor registers
 * them all, fixing the number of fans, the numbering of sensors and some labels, while the other
 * values are fetched again at each access. Reads and writes of named keys go through a binary
 * search that can fail on the entries it passes, then a length check, then the profile's own
 * faults. The key_at_index files skip that search and share one selected index. Numbers written as
 * text are parsed by the rules of the layout before a range check and a write to the table.
 */
#include "fake_applesmc.h"

#include "fan_key_name.h"
#include "fixed_keys.h"
#include "fpe2.h"
#include "sysfs_values.h"
#include "value_types.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvex::test {

using platform::FaultPoint;
using platform::ProfileKey;
using sysfs::line;

namespace {

constexpr uint32_t kFanCountKey = smc::kFanCountKey.code;
constexpr uint32_t kKeyCountCode = smc::kKeyCountKey.code;
// Where the driver's temperature keys begin and end: "T" and "U" as keys.
constexpr uint32_t kFirstTemperature = uint32_t{'T'} << 24, kPastTemperatures = uint32_t{'U'} << 24;
// Light sensors, motion sensor and keyboard backlight.
constexpr uint32_t kKeysAskedAtLoad[] = {smc::keyCode("ALV0"), smc::keyCode("ALV1"), smc::keyCode("MOCN"),
                                         smc::keyCode("LKSB")};
constexpr uint32_t kManualBitsKey = smc::kManualBitsKey.code;
constexpr uint32_t kChargeLimitKey = smc::keyCode("BCLM");
constexpr uint32_t kTypeSp78 = smc::kSp78Type.code;
constexpr uint32_t kTypeFloat = smc::kFloatType.code;
// Inclusive: writing 100 is passed on to the key, 101 gets EINVAL.
constexpr unsigned long kMaxChargeLimit = 100;

// "%s" of F{i}ID's bytes 4 to 15.
std::string labelText(const std::string &id) { return std::string(id.data() + 4, strnlen(id.data() + 4, 12)) + "\n"; }

// The fan speed files: the key suffix, the file name (nullptr: the layout's
// target name) and whether the driver takes a new rpm for it.
struct SpeedFile {
    const char *suffix, *file;
    bool writable;
};
constexpr SpeedFile kSpeedFiles[] = {
    {smc::kFanActual, "input", false}, {smc::kFanMinimum, "min", true},  {smc::kFanMaximum, "max", false},
    {smc::kFanSafe, "safe", false},    {smc::kFanTarget, nullptr, true},
};

// "%d" of a 2-byte sp78 reading: 250 x (s16 >> 6) millidegrees.
long sp78Millidegrees(const std::string &bytes) { return 250L * (static_cast<int16_t>(sysfs::bigEndian(bytes)) >> 6); }

// An entry the driver cannot learn: its index or its type fails.
bool entryFails(const platform::Profile &profile, size_t index) {
    // An index fault is matched by the entry's position in the table, an info fault by its key
    // code.
    return profile.fault(FaultPoint::index, 0, static_cast<uint32_t>(index)) ||
           profile.fault(FaultPoint::info, profile.keys[index].code);
}

}  // namespace

// With `upper` false the result is the first index whose code is not below `code`; with `upper`
// true it is the first whose code is above it. Both rely on the keys being sorted by ascending
// code. An empty table gives 0 without probing anything.
std::optional<size_t> FakeApplesmc::driverBound(const platform::Profile &profile, uint32_t code, bool upper) {
    size_t begin = 0, end = profile.keys.size();
    while (begin != end) {
        size_t middle = begin + (end - begin) / 2;
        // A failing entry ends the search even if it is not the key looked for. With 5 keys the
        // first probe is index 2, then 1 or 4, so a fault at index 2 fails every search of the
        // table, while one at index 0 is met only by searches that go down to it.
        if (entryFails(profile, middle)) return std::nullopt;
        uint32_t at = profile.keys[middle].code;
        if (upper ? !(code < at) : at < code)
            begin = middle + 1;
        else
            end = middle;
    }
    // May equal the number of keys, when every code lies below the bound, so it must not be used
    // as an index unchecked.
    return begin;
}

int FakeApplesmc::driverLookup(const platform::Profile &profile, uint32_t code, size_t &index) {
    auto lower = driverBound(profile, code, false), upper = driverBound(profile, code, true);
    if (!lower || !upper) return EIO;
    // The distance between the bounds is the number of entries with this code: 0 for a missing key
    // and 2 for one listed twice, both EINVAL.
    if (*upper - *lower != 1) return EINVAL;
    if (entryFails(profile, *lower)) return EIO;
    // Set only on success; callers pass an uninitialised variable and may read it only after a
    // return of 0.
    index = *lower;
    return 0;
}

// The layout is kept by reference, so it must outlive this object, and the callbacks registered
// below capture `this`, so the object must stay where it is while they are in use. Files are added
// whether or not driverLoads would return true.
FakeApplesmc::FakeApplesmc(platform::Profile profile, const FakeLayout &layout, unsigned hwmon)
    : FakeDriverFiles(layout.acpiDevice ? SysfsExtras::Device::acpi : SysfsExtras::Device::platform, hwmonDir(hwmon)),
      profile_(std::move(profile)),
      layout_(layout),
      sensorDir_(std::string(layout.sensorDir) == "/" ? "/" : hwmonDir(hwmon) + "/") {
    addKeyTableFiles();
    auto name = [](std::string &out) {
        out = "applesmc\n";
        return 0;
    };
    addFile("/name", name);
    // With the sensor files in the device's own folder this path would be "/name" again, already
    // added above.
    if (sensorDir_ != "/") addFile(sensorDir_ + "name", name);
    addFanFiles();
    addTemperatureFiles();
    addBatteryFiles();
}

// At load the driver reads "#KEY" and FNum, finds where the T keys begin
// and end, and asks whether the light sensor, motion sensor and keyboard
// backlight keys exist; any of these failing, other than a key found
// missing, and it gives up. 2.6.37 to 3.x also load without FNum.
bool FakeApplesmc::driverLoads() const {
    std::string bytes;
    // Only a read fault matters here: the key need not be in the table, and key_count reports the
    // table's size rather than this key's value.
    if (profile_.fault(FaultPoint::read, kKeyCountCode)) return false;
    // EINVAL covers a missing FNum, a duplicated one and one that is not a single byte; a layout
    // that loads without a fan count forgives all three. EIO is never forgiven.
    if (int error = readValue(kFanCountKey, 1, bytes); error && !(error == EINVAL && layout_.loadsWithoutFanCount))
        return false;
    // The positions are thrown away; the searches are run only to see whether they pass a failing
    // entry.
    if (!driverBound(profile_, kFirstTemperature, false) || !driverBound(profile_, kPastTemperatures, false))
        return false;
    size_t index;
    for (uint32_t code : kKeysAskedAtLoad)
        if (driverLookup(profile_, code, index) == EIO) return false;
    return true;
}

int FakeApplesmc::readValue(uint32_t code, size_t length, std::string &bytes) const {
    size_t index;
    if (int error = driverLookup(profile_, code, index)) return error;
    // Tested before the read fault, so a key of the wrong length gives EINVAL even when the
    // profile also fails its reads.
    if (profile_.keys[index].size != length) return EINVAL;
    return readEntry(profile_.keys[index], bytes);
}

int FakeApplesmc::readEntry(const ProfileKey &k, std::string &bytes) const {
    if (profile_.fault(FaultPoint::read, k.code)) return EIO;
    bytes.assign(k.bytes.begin(), k.bytes.end());
    // Pads a short profile value with zeros, or cuts a long one, to the declared size. Callers
    // index the bytes by the length they asked for, and the label code reads up to byte 15, so the
    // string must really be that long.
    bytes.resize(k.size, '\0');
    return 0;
}

// The value is stored only after the lookup, the length check and the write fault have all passed,
// so a refused write leaves the table as it was.
int FakeApplesmc::writeValue(uint32_t code, const std::string &bytes) {
    size_t index;
    if (int error = driverLookup(profile_, code, index)) return error;
    ProfileKey &k = profile_.keys[index];
    if (k.size != bytes.size()) return EINVAL;
    if (profile_.fault(FaultPoint::write, code)) return EIO;
    profile_.store(k, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return 0;
}

// The selected entry; EIO where the profile fails its index or its key
// information: the driver learns an entry's name and type together, so a
// failing type fails the name, the length and the data as well.
int FakeApplesmc::selectedEntry(ProfileKey *&k) {
    // The selection starts at 0 and its writer accepts only indexes inside the table, so this is
    // reached when the table is empty.
    if (selection_ >= profile_.keys.size()) return EINVAL;
    k = &profile_.keys[selection_];
    return entryFails(profile_, selection_) ? EIO : 0;
}

// `value` is set only when 0 is returned. The layout picks one of three parsers, which differ in
// what text they refuse and with which error.
int FakeApplesmc::written(const std::string &text, unsigned long &value) const {
    if (layout_.numbers == Numbers::kstrtoul) {
        auto number = sysfs::parseUnsigned(text);
        if (!number) return EINVAL;
        value = *number;
        return 0;
    }
    if (layout_.numbers == Numbers::simpleStrtoul) {
        // This parser has no error result, so the caller's range check is the only thing that can
        // refuse the text.
        value = sysfs::leadingDigits(text);
        return 0;
    }
    auto number = sysfs::parseSigned(text);
    if (!number) return sysfs::signedError(text);
    // Must come before the cast, which would turn -1 into the largest unsigned long.
    if (*number < 0) return EINVAL;
    value = static_cast<unsigned long>(*number);
    return 0;
}

void FakeApplesmc::addKeyTableFiles() {
    addFile("/key_count", [this](std::string &out) {
        out = line(static_cast<long>(profile_.keys.size()));
        return 0;
    });
    addFile(
        "/key_at_index",
        [this](std::string &out) {
            out = line(selection_);
            return 0;
        },
        [this](const std::string &text) {
            auto index = sysfs::parseUnsigned(text);
            // Compared at full width, before the narrowing to 32 bits. With 3 keys, 0 to 2 are
            // accepted; 3 gives EINVAL and the earlier selection stays.
            if (!index || *index >= profile_.keys.size()) return EINVAL;
            selection_ = static_cast<uint32_t>(*index);
            return 0;
        });
    addFile("/key_at_index_name", [this](std::string &out) {
        ProfileKey *k;
        if (int error = selectedEntry(k)) return error;
        out = sysfs::codeText(k->code) + "\n";
        return 0;
    });
    addFile("/key_at_index_type", [this](std::string &out) {
        ProfileKey *k;
        if (int error = selectedEntry(k)) return error;
        out = sysfs::codeText(k->type) + "\n";
        return 0;
    });
    addFile("/key_at_index_data_length", [this](std::string &out) {
        ProfileKey *k;
        if (int error = selectedEntry(k)) return error;
        out = line(k->size);
        return 0;
    });
    addFile("/key_at_index_data", [this](std::string &out) {
        ProfileKey *k;
        if (int error = selectedEntry(k)) return error;
        // Raw bytes with no newline added. No search is made, so a key listed twice can still be
        // read here although readValue refuses it.
        return readEntry(*k, out);
    });
}

int FakeApplesmc::readSpeed(uint32_t code, std::string &out) {
    const ProfileKey *k = profile_.find(code);
    std::string bytes;
    // The key's own type decides only in layouts that know floats. Elsewhere a 4-byte float key
    // falls through to the 2-byte read and gives EINVAL, as a missing key does.
    if (layout_.speeds == FanSpeeds::floatOrFpe2 && k && k->type == kTypeFloat) {
        if (int error = readValue(code, 4, bytes)) return error;
        out = line(static_cast<long>(sysfs::floatRpm(bytes)));
        return 0;
    }
    if (int error = readValue(code, 2, bytes)) return error;
    // fpe2 is big-endian with two fraction bits: 21 c0 is 0x21c0 = 8640, and 8640 / 4 = 2160 rpm.
    out = line(smc::rpmFromFpe2(bytes.data()));
    return 0;
}

int FakeApplesmc::writeSpeed(uint32_t code, const std::string &text) {
    unsigned long rpm = 0;
    if (int error = written(text, rpm)) return error;
    // 2.6.37 to 3.x refuse only what is above 0x4000, so 0x4000 itself is
    // stored, its bit dropped as fpe2FromRpm drops it: 00 00.
    if (layout_.numbers == Numbers::simpleStrtoul ? rpm > smc::kFpe2SpeedLimit : rpm >= smc::kFpe2SpeedLimit)
        return EINVAL;
    // The speed limit above has already been applied, to float keys as well. The type is checked
    // here because writeValue demands the key's exact size: 4 bytes for a float, 2 for fpe2. A
    // missing key takes the fpe2 path and fails in the lookup.
    const ProfileKey *k = profile_.find(code);
    bool isFloat = layout_.speeds == FanSpeeds::floatOrFpe2 && k && k->type == kTypeFloat;
    if (isFloat) return writeValue(code, sysfs::floatBytes(rpm));
    char fpe2[2];
    smc::fpe2FromRpm(static_cast<uint32_t>(rpm), fpe2);
    // The length is given because either byte can be zero: 1000 rpm is 0f a0, but 0 rpm is 00 00.
    return writeValue(code, std::string(fpe2, 2));
}

int FakeApplesmc::readManualBit(unsigned bit, bool &on) {
    std::string bytes;
    if (int error = readValue(kManualBitsKey, 2, bytes)) return error;
    // Bit 0, the first fan, is the lowest bit of the second byte: 00 02 means only the second fan
    // is manual.
    on = (sysfs::bigEndian(bytes) >> bit) & 1;
    return 0;
}

// A read and a write of "FS! ", as the driver does them.
int FakeApplesmc::writeManualBit(unsigned bit, bool on) {
    std::string bytes;
    if (int error = readValue(kManualBitsKey, 2, bytes)) return error;
    uint32_t bits = sysfs::bigEndian(bytes);
    // Changes one fan's bit and keeps the others: from 0001, turning bit 1 on gives 0003, and
    // turning bit 0 off then gives 0002.
    bits = on ? bits | (1u << bit) : bits & ~(1u << bit);
    // High byte first, matching the big-endian read above.
    return writeValue(kManualBitsKey, {static_cast<char>(bits >> 8), static_cast<char>(bits & 0xff)});
}

void FakeApplesmc::addFanFiles() {
    std::string count;
    // Any failure to read the count means no fan files. The cast keeps a byte of 0x80 or more from
    // becoming negative where char is signed. The count is taken once, so a later change to the
    // key adds or removes no files.
    unsigned fans = readValue(kFanCountKey, 1, count) == 0 ? static_cast<uint8_t>(count[0]) : 0;
    // File numbers start at 1 and key numbers at 0, so fan1_ files use the F0 keys. With five fans
    // in the table and a layout maximum of four, the fifth gets no files.
    for (unsigned fan = 1; fan <= std::min(fans, layout_.maxFans); ++fan) {
        std::string prefix = sensorDir_ + ("fan" + std::to_string(fan) + "_");
        for (const SpeedFile &s : kSpeedFiles) {
            uint32_t code = smc::fanKeyCode(fan - 1, s.suffix);
            // Stays empty for files the driver does not let be written; the actual speed gets a
            // writer only where the layout has writableInput. The suffix is compared as text, not
            // by pointer.
            Writer write;
            if (s.writable || (layout_.writableInput && s.suffix == std::string(smc::kFanActual)))
                write = [this, code](const std::string &text) { return writeSpeed(code, text); };
            addFile(
                prefix + (s.file ? s.file : layout_.targetFile),
                [this, code](std::string &out) { return readSpeed(code, out); }, write);
        }
        uint32_t id = smc::fanKeyCode(fan - 1, smc::kFanLabel);
        // With idKey the label is read from the key at each access, and its errors reach the
        // reader. Otherwise the text is settled here, once, and reading it cannot fail.
        if (layout_.labels == FanLabels::idKey) {
            addFile(prefix + "label", [this, id](std::string &out) {
                std::string bytes;
                if (int error = readValue(id, 16, bytes)) return error;
                out = labelText(bytes);
                return 0;
            });
        } else {
            // The fallback counts from 0, so fan1_label reads "Fan 0" unless the ID key can be
            // read as 16 bytes.
            std::string bytes, label = "Fan " + std::to_string(fan - 1) + "\n";
            if (readValue(id, 16, bytes) == 0) label = labelText(bytes);
            addFile(prefix + "label", [label](std::string &out) {
                out = label;
                return 0;
            });
        }
        addManualFile(sensorDir_, fan);
    }
}

void FakeApplesmc::addManualFile(const std::string &dir, unsigned fan) {
    unsigned bit = fan - 1;
    std::string number = std::to_string(fan);
    if (layout_.manual == ManualControl::pwmEnable) {
        addFile(
            dir + "pwm" + number + "_enable",
            [this, bit](std::string &out) {
                bool on;
                if (int error = readManualBit(bit, on)) return error;
                // 1 stands for manual and 2 for automatic; the writer below takes just these two
                // and answers 0 or 3 with EINVAL.
                out = on ? "1\n" : "2\n";
                return 0;
            },
            [this, bit](const std::string &text) {
                unsigned long mode = 0;
                if (int error = written(text, mode)) return error;
                if (mode != 1 && mode != 2) return EINVAL;
                return writeManualBit(bit, mode == 1);
            });
        return;
    }
    uint32_t modeKey = smc::fanKeyCode(fan - 1, smc::kFanMode);
    // Settled when the file is created: the fan's mode key is used if the table has it, otherwise
    // its bit in "FS! ". Reader and writer capture the same choice, so they act on the same key.
    bool byModeKey = layout_.manual == ManualControl::modeKeyOrBit && profile_.find(modeKey);
    addFile(
        dir + "fan" + number + "_manual",
        [this, bit, modeKey, byModeKey](std::string &out) {
            if (byModeKey) {
                std::string bytes;
                if (int error = readValue(modeKey, 1, bytes)) return error;
                out = line(static_cast<uint8_t>(bytes[0]));
                return 0;
            }
            bool on;
            if (int error = readManualBit(bit, on)) return error;
            out = line(on);
            return 0;
        },
        [this, bit, modeKey, byModeKey](const std::string &text) {
            unsigned long value = 0;
            if (int error = written(text, value)) return error;
            // Only the lowest bit counts for the mode key, while any nonzero value sets the bit
            // below: writing 2 stores 0 here but would turn manual control on there.
            if (byModeKey) return writeValue(modeKey, std::string(1, static_cast<char>(value & 1)));
            return writeManualBit(bit, value != 0);
        });
}

// The files of the T keys, as the layout numbers and reads them.
void FakeApplesmc::addTemperatureFiles() {
    size_t begin = driverBound(profile_, kFirstTemperature, false).value_or(0);
    // If this search fails, the end is 0 and the loop adds no temperature files.
    size_t end = driverBound(profile_, kPastTemperatures, false).value_or(0);
    unsigned sensor = 0;
    for (size_t index = begin; index < end; ++index) {
        // The numbering differs: if the second of three T keys is not sp78, the third is temp2 in
        // the first case, which counts only the keys it keeps, and temp3 in the second, which
        // counts positions.
        if (layout_.temperatures == Temperatures::sp78Signed)
            addIndexedTemperature(index, sensor);
        else
            addPositionedTemperature(index, static_cast<unsigned>(index - begin + 1));
    }
}

// The index array: the sp78 keys the driver learnt at load, each read by its
// name (a search), numbered densely in key order.
void FakeApplesmc::addIndexedTemperature(size_t index, unsigned &sensor) {
    const ProfileKey &k = profile_.keys[index];
    if (entryFails(profile_, index) || k.type != kTypeSp78) return;
    std::string prefix = sensorDir_ + ("temp" + std::to_string(++sensor) + "_");
    // The callbacks run long after this function returns, so they capture a copy of the code and
    // not the local reference.
    uint32_t code = k.code;
    addFile(prefix + "label", [code](std::string &out) {
        out = sysfs::codeText(code) + "\n";
        return 0;
    });
    addFile(prefix + "input", [this, code](std::string &out) {
        const ProfileKey *key = profile_.find(code);
        std::string bytes;
        // Checked before the search, so a key of another size gives EINVAL even where the search
        // would have given EIO.
        if (!key || key->size != 2) return EINVAL;
        if (int error = readValue(code, 2, bytes)) return error;
        // For bytes 2d 80: 0x2d80 = 11648, shifted right by 6 is 182, times 250 is 45500
        // millidegrees. The reading is signed, so ff 80 gives -500.
        out = line(sp78Millidegrees(bytes));
        return 0;
    });
}

// 2.6.37 to 3.x before the index array: file N is the N-th T key, read as
// the table's entry there, with no search; an entry the driver cannot learn
// fails both its files.
void FakeApplesmc::addPositionedTemperature(size_t index, unsigned sensor) {
    std::string prefix = sensorDir_ + ("temp" + std::to_string(sensor) + "_");
    addFile(prefix + "label", [this, index](std::string &out) {
        // Tested at each read and not at creation, so the file exists and keeps its number even
        // when its entry fails.
        if (entryFails(profile_, index)) return EIO;
        out = sysfs::codeText(profile_.keys[index].code) + "\n";
        return 0;
    });
    addFile(prefix + "input", [this, index](std::string &out) {
        if (entryFails(profile_, index)) return EIO;
        const ProfileKey &k = profile_.keys[index];
        bool unsignedReading = layout_.temperatures == Temperatures::everyKeyUnsigned;
        // The unsigned layout takes a T key of any type if it is 1 or 2 bytes long; the other
        // takes only 2-byte sp78.
        if (unsignedReading ? k.size == 0 || k.size > 2 : k.type != kTypeSp78 || k.size != 2) return EINVAL;
        std::string bytes;
        if (int error = readEntry(k, bytes)) return error;
        // Unsigned, so the layout that reads every key this way never reports below zero. One byte
        // 0b gives 4000 x 11 = 44000; two bytes 2d 80 give 45000 + 250 x 2 = 45500.
        auto b0 = static_cast<uint8_t>(bytes[0]);
        if (!unsignedReading)
            out = line(sp78Millidegrees(bytes));
        else if (k.size == 1)
            out = line(4000L * b0);
        else
            out = line(1000L * b0 + 250L * (static_cast<uint8_t>(bytes[1]) >> 6));
        return 0;
    });
}

void FakeApplesmc::addBatteryFiles() {
    // The file is left out altogether if the layout lacks it or the table has no such key when the
    // object is built.
    if (!layout_.batteryChargeLimit || !profile_.find(kChargeLimitKey)) return;
    addFile(
        "/battery_charge_limit",
        [this](std::string &out) {
            std::string bytes;
            if (int error = readValue(kChargeLimitKey, 1, bytes)) return error;
            out = line(static_cast<uint8_t>(bytes[0]));
            return 0;
        },
        [this](const std::string &text) {
            unsigned long percent = 0;
            if (int error = written(text, percent)) return error;
            if (percent > kMaxChargeLimit) return EINVAL;
            // The range check above ensures the number fits in the single byte stored.
            return writeValue(kChargeLimitKey, std::string(1, static_cast<char>(percent)));
        });
}

}  // namespace orvex::test
