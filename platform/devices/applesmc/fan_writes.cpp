#include "fan_writes.h"

#include "errno_status.h"
#include "fixed_keys.h"
#include "fpe2.h"
#include "little_endian_single.h"
#include "sysfs_file.h"

#include <sys/stat.h>

#include <cmath>
#include <string>

namespace orvex::platform::applesmc {

namespace {

constexpr uint32_t kFanValueSize = 2;             // fpe2 and "FS! " are both two bytes
constexpr uint32_t kModeSize = 1;                 // F{i}Md: 1 forced, 0 automatic
constexpr float kBeyondWholeRpm = 4294967296.0f;  // 2^32: no "%u" holds it

uint16_t bigEndian16(const uint8_t *bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

kern_return_t writeFile(const std::string &path, const std::string &text) {
    return sysfs::SysfsFile(path, true).writeFanValue(text);
}

bool isModeKey(uint32_t code) {
    auto fan = fanIndexOfKey(code);
    return fan && smc::fanKeyCode(*fan, smc::kFanMode) == code;
}

bool isFloat(const KeyInfo &info) { return info.type == smc::kFloatType.code && info.size == smc::kFloatSize; }

// The text for a fan speed file, or nothing for a value the driver would
// refuse: an "flt " speed gives its whole part (the driver stores it as a
// float again), anything else is two fpe2 bytes.
std::optional<std::string> speedText(const SmcBlock &in, const std::optional<KeyInfo> &info) {
    if (info && isFloat(*info)) {
        if (in.dataSize != smc::kFloatSize) return std::nullopt;
        float rpm = smc::littleEndianSingle(in.data);
        if (!std::isfinite(rpm) || rpm < 0 || rpm >= kBeyondWholeRpm) return std::nullopt;
        return std::to_string(static_cast<uint32_t>(rpm)) + "\n";
    }
    if (in.dataSize != kFanValueSize) return std::nullopt;
    return std::to_string(smc::rpmFromFpe2(in.data)) + "\n";
}

kern_return_t writeManualBits(const FanLayout &layout, unsigned fans, const SmcBlock &in) {
    if (in.dataSize != kFanValueSize) return kIOReturnBadArgument;
    uint16_t wanted = bigEndian16(in.data);
    if ((wanted >> fans) != 0) return kIOReturnBadArgument;  // a bit for a fan the driver lacks
    uint16_t current = 0;
    if (kern_return_t status = readManualBits(layout, fans, current)) return status;
    // Only the fans whose bit changes are written. (g++ 12 at -O1 and above
    // compiled the equivalent "on == bool(current bit)" test as the current
    // bit alone, once manualText was inlined.)
    const auto changed = static_cast<unsigned>(wanted ^ current);
    for (unsigned fan = 1; fan <= fans; ++fan) {
        if (((changed >> (fan - 1)) & 1u) == 0) continue;
        const bool on = ((unsigned{wanted} >> (fan - 1)) & 1u) != 0;
        if (kern_return_t status = writeFile(layout.fanPath(fan, FanFile::manual), layout.manualText(on)))
            return status;
    }
    return KERN_SUCCESS;
}

// F{i}Md through the manual-control file, where the layout's driver maps
// that file onto the key.
kern_return_t writeMode(const FanLayout &layout, unsigned fan, const SmcBlock &in) {
    if (!layout.row().modeKeyThroughManualFile) return kIOReturnNotWritable;
    if (in.dataSize != kModeSize || in.data[0] > 1) return kIOReturnBadArgument;
    return writeFile(layout.fanPath(fan, FanFile::manual), layout.manualText(in.data[0] == 1));
}

// A driver that sets only targets: manual mode is the target's own, so 1
// writes nothing (the next target switches the fan) and 0 writes 0 to the
// target (automatic). `bits` has bit i for fan i + 1.
kern_return_t writeModeAsTarget(const FanLayout &layout, unsigned first, unsigned last, uint16_t bits) {
    for (unsigned fan = first; fan <= last; ++fan)
        if (((unsigned{bits} >> (fan - first)) & 1u) == 0)
            if (kern_return_t status = writeFile(layout.fanPath(fan, FanFile::output), "0\n")) return status;
    return KERN_SUCCESS;
}

kern_return_t writeManualAsTarget(const FanLayout &layout, unsigned fans, unsigned fan, const SmcBlock &in) {
    if (in.key == smc::kManualBitsKey.code) {
        if (in.dataSize != kFanValueSize) return kIOReturnBadArgument;
        uint16_t wanted = bigEndian16(in.data);
        if ((wanted >> fans) != 0) return kIOReturnBadArgument;
        return writeModeAsTarget(layout, 1, fans, wanted);
    }
    if (in.dataSize != kModeSize || in.data[0] > 1) return kIOReturnBadArgument;
    return writeModeAsTarget(layout, fan, fan, in.data[0]);
}

// Said once: a write of a fan's minimum on a driver that sets only targets.
void noteOnlyTargets(const FanLayout &layout, uint32_t code) {
    const FanKeyFile *file = fanKeyFile(code);
    if (!layout.present() || !layout.row().setsOnlyTargets || !file || file->file != FanFile::min) return;
    deviceDiagnosticOnce("applesmc sets only targets",
                         std::string(layout.row().hwmonName) +
                             ": this driver sets only fan targets (fanN_target); a fan's minimum cannot be written");
}

// A driver that sets only targets makes a fan's target file read-only
// where it takes none (macsmc_hwmon without fan_control or a mode key): its
// EACCES, even for root, says the key cannot be written, not who may.
bool readOnlyTarget(const FanLayout &layout, unsigned fan) {
    struct stat st {};
    return layout.row().setsOnlyTargets && ::stat(layout.fanPath(fan, FanFile::output).c_str(), &st) == 0 &&
           (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool writableThroughFanFiles(const FanLayout &layout, uint32_t code) {
    // A fan key written where there are no fan files at all: a driver being
    // loaded again makes its hwmon folder after its own files, so they may
    // come yet; the driver's folder is searched for again (driver_reattach.h).
    const bool fanKey = code == smc::kManualBitsKey.code || isModeKey(code) || fanKeyFile(code);
    if (fanKey && !layout.present()) sysfs::noteLostFile();
    if (code == smc::kManualBitsKey.code || isModeKey(code)) return layout.takesWrites(FanFile::manual);
    const FanKeyFile *file = fanKeyFile(code);
    return file && layout.takesWrites(file->file);
}

kern_return_t readManualBits(const FanLayout &layout, unsigned fans, uint16_t &bits) {
    bits = 0;
    for (unsigned fan = 1; fan <= fans; ++fan) {
        bool manual = false;
        if (kern_return_t status = sysfs::SysfsFile(layout.fanPath(fan, FanFile::manual), false)
                                       .readParsed(FanLayout::parseManual, manual))
            return status;
        if (manual) bits = static_cast<uint16_t>(bits | (1u << (fan - 1)));
    }
    return KERN_SUCCESS;
}

kern_return_t writeThroughFanFiles(const FanLayout &layout, const SmcBlock &in, const std::optional<KeyInfo> &info) {
    if (!writableThroughFanFiles(layout, in.key)) {
        noteOnlyTargets(layout, in.key);
        return kIOReturnNotWritable;
    }
    const bool asTarget = layout.row().setsOnlyTargets;
    // F{i}Md is a key only the key table shows, except where it is the target's own.
    if (isModeKey(in.key) && !info && !asTarget) return kIOReturnNotWritable;
    const bool manualBits = in.key == smc::kManualBitsKey.code;
    const unsigned fans = layout.fanCount();
    const unsigned fan = manualBits ? 1 : *fanIndexOfKey(in.key) + 1;  // "FS! " needs a fan at least
    if (fan > fans) return kIOReturnNotWritable;
    if (info && in.dataSize != info->size) return kIOReturnBadArgument;
    if (asTarget && (manualBits || isModeKey(in.key))) return writeManualAsTarget(layout, fans, fan, in);
    if (manualBits) return writeManualBits(layout, fans, in);
    if (isModeKey(in.key)) return writeMode(layout, fan, in);
    std::optional<std::string> text = speedText(in, info);
    if (!text) return kIOReturnBadArgument;
    const FanFile file = fanKeyFile(in.key)->file;
    if (file == FanFile::output && readOnlyTarget(layout, fan)) return kIOReturnNotWritable;
    return writeFile(layout.fanPath(fan, file), *text);
}

}  // namespace orvex::platform::applesmc
