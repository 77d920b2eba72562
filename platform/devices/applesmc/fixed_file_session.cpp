/*
 * Serves a small key table made from the driver's fan and temperature files. Opening a session
 * counts the fans, probes each file, adds a key for those that answer, and sorts the table once.
 * Calls then look keys up by index or code, and a read converts the file's current text into the
 * SMC's byte encoding. The set of keys and the fan count stay fixed for the life of the session,
 * while speeds, labels, temperatures and manual bits are read afresh each time. Writes bypass the
 * table and go to the fan files.
 */
#include "fixed_file_session.h"

#include "errno_status.h"
#include "fan_writes.h"
#include "smc_answers.h"
#include "sysfs_text.h"

#include <algorithm>

namespace orvex::platform::applesmc {

namespace {

constexpr uint32_t kFanCountKey = 0x464e756d;  // "FNum"
constexpr uint32_t kFanIdSize = 16;            // F{i}ID: 4 bytes the driver skips, then the label
constexpr size_t kLabelOffset = 4;
constexpr unsigned kMaxTemperatures = 256;

// A file the driver made for a key the SMC lacks answers EINVAL; such keys
// are left out. Any other failure may pass, so the key stays.
bool keyExists(const SysfsFile &file) {
    std::string ignored;
    return file.isOpen() && file.read(ignored) != kIOReturnBadArgument;
}

// Fills from the last byte backwards: 0x0102 with size 2 puts 0x02 at position 1, then 0x01 at
// position 0. The size must not exceed 4, or the shift would pass the width of the value.
std::string bigEndian(uint32_t value, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[size - 1 - i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

std::string withoutNewline(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

kern_return_t FixedFileSession::open(FanLayout layout, std::unique_ptr<SmcSession> &session) {
    std::unique_ptr<FixedFileSession> s(new FixedFileSession);
    s->layout_ = std::move(layout);
    // Must follow the move of the layout, which it counts through, and come before addFanKeys,
    // which loops up to this number.
    s->fans_ = s->layout_.fanCount();
    s->add(kFanCountKey, kTypeUi8, 1, Source::fanCount);
    s->addFanKeys();
    s->addTemperatureKeys();
    s->add(kKeyCountKey, kTypeUi32, 4, Source::keyCount);
    // Index lookups walk this order, so nothing may be added afterwards. Comparing codes as
    // numbers sorts the names by character, as the first character is the highest byte.
    std::sort(s->keys_.begin(), s->keys_.end(),
              [](const VirtualKey &a, const VirtualKey &b) { return a.code < b.code; });
    session = std::move(s);
    return KERN_SUCCESS;
}

void FixedFileSession::add(uint32_t code, uint32_t type, uint32_t size, Source source, SysfsFile file) {
    // The first key with a code wins: when two sensors carry the same label, the later one is
    // dropped and its file closes.
    if (find(code)) return;
    keys_.push_back({code, type, size, source, std::move(file)});
}

void FixedFileSession::addFanKeys() {
    // File names count fans from 1 and keys from 0, so fan1_input is served as F0Ac.
    for (unsigned fan = 1; fan <= fans_; ++fan) {
        for (const auto &entry : kFanKeyFiles) {
            SysfsFile file(layout_.fanPath(fan, entry.file), false);
            if (keyExists(file)) add(fanKey(fan - 1, entry.suffix), kTypeFpe2, 2, Source::fanSpeed, std::move(file));
        }
        SysfsFile label(layout_.fanPath(fan, FanFile::label), false);
        if (keyExists(label)) add(fanKey(fan - 1, "ID"), kTypeFds, kFanIdSize, Source::fanLabel, std::move(label));
    }
    uint16_t bits = 0;
    // With no fans readManualBits would succeed with zero bits, so that case is turned into not
    // found to keep "FS! " out of the table. Failures other than the two tested below may pass,
    // and the key stays.
    kern_return_t probe = fans_ > 0 ? readManualBits(layout_, fans_, bits) : kIOReturnNotFound;
    if (probe != kIOReturnBadArgument && probe != kIOReturnNotFound)
        add(kManualBitsKey, kTypeUi16, 2, Source::manualBits);
}

void FixedFileSession::addTemperatureKeys() {
    for (unsigned sensor = 1; sensor <= kMaxTemperatures; ++sensor) {
        SysfsFile input(layout_.tempPath(sensor, false), false);
        // A gap in the numbering ends the walk, whereas a sensor with an unreadable label is
        // merely skipped: the label is what names its key.
        if (!input.isOpen()) break;
        std::string label;
        if (SysfsFile(layout_.tempPath(sensor, true), false).read(label) != KERN_SUCCESS) continue;
        auto code = parseFourChars(label);
        if (code && keyExists(input)) add(*code, kTypeSp78, 2, Source::temperature, std::move(input));
    }
}

const FixedFileSession::VirtualKey *FixedFileSession::find(uint32_t code) const {
    for (const auto &key : keys_)
        if (key.code == code) return &key;
    return nullptr;
}

kern_return_t FixedFileSession::call(const SmcBlock &in, SmcBlock &out) {
    switch (in.command) {
    case kCmdKeyAtIndex:
        if (in.index >= keys_.size()) return kIOReturnBadArgument;
        out.key = keys_[in.index].code;
        out.result = 0;
        return KERN_SUCCESS;
    case kCmdKeyInfo:
        // An unknown key is still a successful call; the answer block carries the refusal.
        if (const VirtualKey *key = find(in.key))
            answerKeyInfo(out, key->size, key->type);
        else
            answerUnknownKey(out);
        return KERN_SUCCESS;
    case kCmdReadBytes: {
        const VirtualKey *key = find(in.key);
        if (!key) {
            answerUnknownKey(out);
            return KERN_SUCCESS;
        }
        std::string bytes;
        if (kern_return_t status = value(*key, bytes)) return status;
        answerBytes(out, bytes, in.dataSize);
        return KERN_SUCCESS;
    }
    // No key information is passed, so speeds are taken as two-byte fpe2 values whatever type the
    // SMC itself uses.
    case kCmdWriteBytes: return writeThroughFanFiles(layout_, in, std::nullopt);
    default: return kIOReturnUnsupported;
    }
}

// The key's bytes rebuilt from its file, in the SMC's encoding.
kern_return_t FixedFileSession::value(const VirtualKey &key, std::string &bytes) const {
    std::string text;
    // Counts and manual bits have no file of their own and leave the text empty.
    if (key.file.isOpen()) {
        if (kern_return_t status = key.file.read(text)) return status;
    }
    switch (key.source) {
    // Counted at read time, so it includes "#KEY" itself, which was added last.
    case Source::keyCount: bytes = bigEndian(static_cast<uint32_t>(keys_.size()), 4); return KERN_SUCCESS;
    case Source::fanCount: bytes = bigEndian(fans_, 1); return KERN_SUCCESS;
    case Source::manualBits: {
        uint16_t bits = 0;
        if (kern_return_t status = readManualBits(layout_, fans_, bits)) return status;
        bytes = bigEndian(bits, 2);
        return KERN_SUCCESS;
    }
    case Source::fanSpeed: {
        auto rpm = parseCount(text);
        // Checked before encoding because fpe2 has just 16 bits, in quarters of an rpm: 2000 rpm
        // becomes 8000, or 0x1F40.
        if (!rpm || *rpm > kMaxRpm) return kMalformedFile;
        uint8_t raw[2];
        fpe2FromRpm(*rpm, raw);
        bytes.assign(reinterpret_cast<const char *>(raw), 2);
        return KERN_SUCCESS;
    }
    case Source::fanLabel: {
        std::string label = withoutNewline(text);
        // At most 12 characters fit after the 4 skipped bytes. Zero bytes pad the rest, so one
        // inside the label would look like its end.
        if (label.size() > kFanIdSize - kLabelOffset || label.find('\0') != std::string::npos) return kMalformedFile;
        bytes.assign(kFanIdSize, '\0');
        bytes.replace(kLabelOffset, label.size(), label);
        return KERN_SUCCESS;
    }
    case Source::temperature: {
        // The file holds thousandths of a degree and sp78 holds 1/256ths: 45500 is 45.5 degrees,
        // times 256 is 11648, or 0x2D80.
        auto milli = parseSigned(text);
        uint8_t raw[2];
        if (!milli || !sp78FromMillidegrees(*milli, raw)) return kMalformedFile;
        bytes.assign(reinterpret_cast<const char *>(raw), 2);
        return KERN_SUCCESS;
    }
    }
    // Every listed source returns above, so this is reached only by a value outside the enum.
    return kIOReturnError;
}

}  // namespace orvex::platform::applesmc
