/*
 * Serves an in-memory SMC profile as the text files of the applesmc driver, in a flat layout or
 * with the sensors under an hwmon folder. The constructor builds a map from path to mode and
 * handlers, and read() and write() look a path up there and run its handler. Handlers turn text
 * into key bytes and back through readKey() and writeKey(), where the profile's faults become
 * errno values. The key table works by selection: an index written to key_at_index decides what
 * the other key_at_index files show. Profile, selection and counts are shared state, used by
 * read() and write() under one lock.
 */
#include "fake_applesmc.h"

#include <cerrno>
#include <cstdio>

namespace orvex::test {

using platform::FaultPoint;
using platform::ProfileKey;

namespace {

constexpr uint32_t kFanCountKey = 0x464e756d;    // "FNum"
constexpr uint32_t kManualBitsKey = 0x46532120;  // "FS! "
constexpr uint32_t kTypeSp78 = 0x73703738;       // "sp78"
// fanKey() has room for a single digit, so fans 0 to 9 are all a key name can express.
constexpr unsigned kMaxFans = 10;

// The kernel's kstrtoul: decimal digits, one trailing newline allowed.
std::optional<unsigned long> decimal(const std::string &text) {
    std::string digits = text;
    if (!digits.empty() && digits.back() == '\n') digits.pop_back();
    // Nine digits at most keep the value below 2^32, so the loop cannot overflow even a 32-bit
    // unsigned long. An empty text or a lone newline is refused too.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    unsigned long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value;
}

// "%s" of a four-character code: stops at a NUL, as the driver's string does.
std::string codeText(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>(code >> shift);
        if (c == '\0') break;
        text += c;
    }
    return text;
}

// Fan indexes start at 0 here: fanKey(0, "Ac") gives the code of "F0Ac". An index above 9 would
// run past the digits.
uint32_t fanKey(unsigned fanIndex, const char *suffix) {
    return (uint32_t{'F'} << 24) | (uint32_t('0' + fanIndex) << 16) | (uint32_t(uint8_t(suffix[0])) << 8) |
           uint8_t(suffix[1]);
}

std::string line(long value) { return std::to_string(value) + "\n"; }

std::string basename(const std::string &path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

// The profile has to be in place before the files are added, because the fan count and the
// temperature keys are taken from it once, here. The handlers capture `this`, so they stay tied to
// the object at this address.
FakeApplesmc::FakeApplesmc(platform::Profile profile, bool hwmon) : profile_(std::move(profile)) {
    dirs_ = {"/"};
    addKeyTableFiles();
    std::string sensors = "/";
    if (hwmon) {
        dirs_.push_back("/hwmon");
        dirs_.push_back("/hwmon/hwmon0");
        sensors = "/hwmon/hwmon0/";
    }
    addFanFiles(sensors);
    addTemperatureFiles(sensors);
    // The hwmon names: fanN_target for fanN_output, pwmN_enable for fanN_manual.
    if (hwmon) {
        // Map keys cannot be changed in place, so the files move into a second map. Key table
        // names contain neither pattern and pass through unchanged.
        std::map<std::string, File> renamed;
        for (auto &[path, file] : files_) {
            std::string name = basename(path), dir = path.substr(0, path.size() - name.size());
            if (name.find("_output") != std::string::npos) name.replace(name.find("_output"), 7, "_target");
            if (name.find("_manual") != std::string::npos) {
                // The digits between "fan" and the underscore: fan10_manual gives "10", hence
                // pwm10_enable.
                std::string n = name.substr(3, name.find('_') - 3);
                name = "pwm" + n + "_enable";
                // Copied out first, since the new handlers wrap the old ones and then take their
                // place.
                auto read = file.read;
                auto write = file.write;
                file.read = [read](std::string &out) {
                    int error = read(out);
                    // Manual reads as 1 under both names, but not manual is 0 in fanN_manual and 2
                    // in pwmN_enable. The write below maps 2 back to "0" and refuses other values,
                    // 0 included.
                    if (error == 0) out = out == "1\n" ? "1\n" : "2\n";
                    return error;
                };
                file.write = [write](const std::string &text) {
                    auto value = decimal(text);
                    if (!value || (*value != 1 && *value != 2)) return EINVAL;
                    return write(*value == 1 ? "1" : "0");
                };
            }
            renamed.emplace(dir + name, std::move(file));
        }
        files_ = std::move(renamed);
    }
}

void FakeApplesmc::addFile(const std::string &path, mode_t mode, std::function<int(std::string &)> read,
                           std::function<int(const std::string &)> write) {
    files_[path] = {mode, std::move(read), std::move(write)};
}

ProfileKey *FakeApplesmc::key(uint32_t code) { return profile_.find(code); }

int FakeApplesmc::readKey(uint32_t code, std::string &bytes) {
    ProfileKey *k = key(code);
    if (!k) return EINVAL;
    if (profile_.fault(FaultPoint::info, code) || profile_.fault(FaultPoint::read, code)) return EIO;
    bytes.assign(k->bytes.begin(), k->bytes.end());
    // The result has exactly the key's declared size: shorter stored data is padded with zeros,
    // longer data cut.
    bytes.resize(k->size, '\0');
    return 0;
}

int FakeApplesmc::writeKey(uint32_t code, const std::string &bytes) {
    ProfileKey *k = key(code);
    // A write must match the key's size exactly; nothing is stored on a mismatch or a fault.
    if (!k || k->size != bytes.size()) return EINVAL;
    if (profile_.fault(FaultPoint::write, code)) return EIO;
    profile_.store(*k, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return 0;
}

// The selected entry; EIO where the profile fails its index, or (for the
// cached name, type and length) its key information.
int FakeApplesmc::selectedEntry(ProfileKey *&k, bool info) {
    // Also covers a profile without keys, where no selection is in range. Callers may use `k` only
    // when the result is 0.
    if (selection_ >= profile_.keys.size()) return EINVAL;
    k = &profile_.keys[selection_];
    if (profile_.fault(FaultPoint::index, 0, selection_)) return EIO;
    if (info && profile_.fault(FaultPoint::info, k->code)) return EIO;
    return 0;
}

void FakeApplesmc::addKeyTableFiles() {
    addFile("/key_count", 0444, [this](std::string &out) {
        out = line(static_cast<long>(profile_.keys.size()));
        return 0;
    });
    addFile(
        "/key_at_index", 0644,
        [this](std::string &out) {
            out = line(selection_);
            return 0;
        },
        [this](const std::string &text) {
            auto index = decimal(text);
            // A refused index leaves the earlier selection standing. Selecting and then reading
            // are separate calls, each taking the lock for itself, so callers sharing the fake
            // must keep the pair together themselves.
            if (!index || *index >= profile_.keys.size()) return EINVAL;
            selection_ = static_cast<uint32_t>(*index);
            return 0;
        });
    addFile("/key_at_index_name", 0444, [this](std::string &out) {
        ProfileKey *k;
        if (int error = selectedEntry(k, false)) return error;
        out = codeText(k->code) + "\n";
        return 0;
    });
    addFile("/key_at_index_type", 0444, [this](std::string &out) {
        ProfileKey *k;
        if (int error = selectedEntry(k, true)) return error;
        out = codeText(k->type) + "\n";
        return 0;
    });
    addFile("/key_at_index_data_length", 0444, [this](std::string &out) {
        ProfileKey *k;
        if (int error = selectedEntry(k, true)) return error;
        out = line(k->size);
        return 0;
    });
    addFile("/key_at_index_data", 0444, [this](std::string &out) {
        ProfileKey *k;
        // No information check is asked for here because readKey() makes it itself.
        if (int error = selectedEntry(k, false)) return error;
        return readKey(k->code, out);
    });
}

void FakeApplesmc::addFanFiles(const std::string &dir) {
    std::string count;
    // The count is the key's first byte; if the key is missing, empty or failing, there are no fan
    // files at all.
    unsigned fans = readKey(kFanCountKey, count) == 0 && !count.empty() ? static_cast<uint8_t>(count[0]) : 0;
    struct Speed {
        const char *file, *suffix;
        bool writable;
    };
    constexpr Speed kSpeeds[] = {{"input", "Ac", false}, {"min", "Mn", true},  {"max", "Mx", false},
                                 {"safe", "Sf", false},  {"output", "Tg", true}};
    for (unsigned fan = 1; fan <= std::min(fans, kMaxFans); ++fan) {
        std::string prefix = dir + "fan" + std::to_string(fan) + "_";
        for (const Speed &s : kSpeeds) {
            // File names count fans from 1, keys from 0: fan1_input reads F0Ac. The file exists
            // even if the profile lacks the key, and reading it then gives EINVAL.
            uint32_t code = fanKey(fan - 1, s.suffix);
            auto read = [this, code](std::string &out) {
                std::string bytes;
                if (int error = readKey(code, bytes)) return error;
                if (bytes.size() < 2) return EINVAL;
                // Speeds are big-endian with two fraction bits, which the shift drops: bytes 21 c0
                // are 8640, shown as 2160.
                out = line(((uint8_t(bytes[0]) << 8) | uint8_t(bytes[1])) >> 2);
                return 0;
            };
            // Left empty for the read-only speeds, which write() answers with EACCES.
            std::function<int(const std::string &)> write;
            if (s.writable)
                write = [this, code](const std::string &text) {
                    auto rpm = decimal(text);
                    // The shifted value must fit in 16 bits: 16383 becomes fffc, while 16384 would
                    // need a 17th bit. A speed of 3000 is stored as 2e e0.
                    if (!rpm || *rpm >= 0x4000) return EINVAL;
                    unsigned long raw = *rpm << 2;
                    return writeKey(code, std::string{char(raw >> 8), char(raw & 0xff)});
                };
            addFile(prefix + s.file, s.writable ? 0644 : 0444, read, write);
        }
        addFile(prefix + "label", 0444, [this, fan](std::string &out) {
            std::string bytes;
            if (int error = readKey(fanKey(fan - 1, "ID"), bytes)) return error;
            // Makes sure that offset 4 lies inside the string however short the key is. The label
            // then ends at the first NUL.
            bytes.resize(16, '\0');
            out = std::string(bytes.c_str() + 4) + "\n";
            return 0;
        });
        unsigned bit = fan - 1;
        addFile(
            prefix + "manual", 0644,
            [this, bit](std::string &out) {
                std::string bytes;
                if (int error = readKey(kManualBitsKey, bytes)) return error;
                if (bytes.size() < 2) return EINVAL;
                out = line((((uint8_t(bytes[0]) << 8) | uint8_t(bytes[1])) >> bit) & 1);
                return 0;
            },
            [this, bit](const std::string &text) {
                auto on = decimal(text);
                std::string bytes;
                if (!on) return EINVAL;
                if (int error = readKey(kManualBitsKey, bytes)) return error;
                if (bytes.size() < 2) return EINVAL;
                // One key holds the bits of every fan, so the current value is read and only this
                // fan's bit changed. Turning on fan 2 (bit 1) makes 0001 into 0003. Any nonzero
                // number counts as on.
                unsigned bits = (uint8_t(bytes[0]) << 8) | uint8_t(bytes[1]);
                bits = *on ? bits | (1u << bit) : bits & ~(1u << bit);
                return writeKey(kManualBitsKey, std::string{char(bits >> 8), char(bits & 0xff)});
            });
    }
}

void FakeApplesmc::addTemperatureFiles(const std::string &dir) {
    unsigned sensor = 0;
    for (const ProfileKey &k : profile_.keys) {
        if ((k.code >> 24) != 'T' || k.type != kTypeSp78) continue;
        // The number rises only for keys that pass the filter, so sensors are numbered without
        // gaps, in profile order.
        std::string prefix = dir + "temp" + std::to_string(++sensor) + "_";
        uint32_t code = k.code;
        // The label comes from the code alone, so it stays readable when the key's own reads fail.
        addFile(prefix + "label", 0444, [code](std::string &out) {
            out = codeText(code) + "\n";
            return 0;
        });
        addFile(prefix + "input", 0444, [this, code](std::string &out) {
            std::string bytes;
            if (int error = readKey(code, bytes)) return error;
            if (bytes.size() < 2) return EINVAL;
            // Signed, so that temperatures below zero survive the shift. Output is in thousandths
            // of a degree, in steps of 250: 35 c0 is 13760, shifted 215, giving 53750; ff c0 gives
            // -250.
            auto raw = static_cast<int16_t>((uint8_t(bytes[0]) << 8) | uint8_t(bytes[1]));
            out = line(250L * (raw >> 6));
            return 0;
        });
    }
}

std::optional<FakeApplesmc::Node> FakeApplesmc::stat(const std::string &path) const {
    for (const auto &dir : dirs_)
        if (dir == path) return Node{true, 0755};
    if (path == kCounterFile) return Node{false, 0666};
    if (auto it = files_.find(path); it != files_.end()) return Node{false, it->second.mode};
    return std::nullopt;
}

// Gives direct children only: "/hwmon" yields hwmon0 but not the files inside it. An unknown
// folder gives an empty list, and the counter file is left out although stat() knows it.
std::vector<std::string> FakeApplesmc::list(const std::string &dir) const {
    std::string prefix = dir == "/" ? "/" : dir + "/";
    std::vector<std::string> names;
    auto add = [&](const std::string &path) {
        if (path.size() > prefix.size() && path.rfind(prefix, 0) == 0 &&
            path.find('/', prefix.size()) == std::string::npos)
            names.push_back(path.substr(prefix.size()));
    };
    for (const auto &d : dirs_) add(d);
    for (const auto &[path, file] : files_) add(path);
    return names;
}

int FakeApplesmc::read(const std::string &path, std::string &out) {
    std::lock_guard guard(lock_);
    if (path == kCounterFile) {
        out = counters();
        return 0;
    }
    auto it = files_.find(path);
    if (it == files_.end()) return ENOENT;
    // Counted before the handler runs, so failing reads count as well; unknown paths and the
    // counter file do not. The count goes by bare file name, whatever the folder.
    ++counts_["read " + basename(path)];
    return it->second.read(out);
}

int FakeApplesmc::write(const std::string &path, const std::string &text) {
    std::lock_guard guard(lock_);
    if (path == kCounterFile) {
        // Whatever text is written, the counts start again from nothing.
        counts_.clear();
        return 0;
    }
    auto it = files_.find(path);
    if (it == files_.end()) return ENOENT;
    // Comes before the count, so writes to read-only files leave no trace there, while values the
    // handler refuses are counted.
    if (!it->second.write) return EACCES;
    ++counts_["write " + basename(path)];
    return it->second.write(text);
}

// Takes no lock itself; read() calls it with the lock already held. Each line is like "read
// fan1_input 2", sorted by name if the counts are kept in an ordered map.
std::string FakeApplesmc::counters() const {
    std::string text;
    for (const auto &[name, count] : counts_) text += name + " " + std::to_string(count) + "\n";
    return text;
}

}  // namespace orvex::test
