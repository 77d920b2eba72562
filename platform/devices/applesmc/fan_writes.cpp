#include "fan_writes.h"

#include "errno_status.h"
#include "sysfs_file.h"
#include "sysfs_text.h"

#include <string>

namespace orvex::platform::applesmc {

namespace {

constexpr uint32_t kFanValueSize = 2;  // fpe2 and "FS! " are both two bytes

uint16_t bigEndian16(const uint8_t *bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

kern_return_t writeFile(const std::string &path, const std::string &text) {
    return SysfsFile(path, true).write(text);
}

kern_return_t writeManualBits(const FanLayout &layout, const SmcBlock &in) {
    unsigned fans = layout.fanCount();
    if (fans == 0) return kIOReturnNotWritable;
    if (in.dataSize != kFanValueSize) return kIOReturnBadArgument;
    uint16_t wanted = bigEndian16(in.data);
    if ((wanted >> fans) != 0) return kIOReturnBadArgument;  // a bit for a fan the driver lacks
    uint16_t current = 0;
    if (kern_return_t status = readManualBits(layout, fans, current)) return status;
    for (unsigned fan = 1; fan <= fans; ++fan) {
        bool on = (wanted >> (fan - 1)) & 1;
        if (on == bool((current >> (fan - 1)) & 1)) continue;
        if (kern_return_t status = writeFile(layout.fanPath(fan, FanFile::manual), layout.manualText(fan, on)))
            return status;
    }
    return KERN_SUCCESS;
}

}  // namespace

kern_return_t readManualBits(const FanLayout &layout, unsigned fans, uint16_t &bits) {
    bits = 0;
    for (unsigned fan = 1; fan <= fans; ++fan) {
        std::string text;
        if (kern_return_t status = SysfsFile(layout.fanPath(fan, FanFile::manual), false).read(text))
            return status;
        auto manual = FanLayout::parseManual(text);
        if (!manual) return kMalformedFile;
        if (*manual) bits = static_cast<uint16_t>(bits | (1u << (fan - 1)));
    }
    return KERN_SUCCESS;
}

kern_return_t writeThroughFanFiles(const FanLayout &layout, const SmcBlock &in) {
    if (in.key == kManualBitsKey) return writeManualBits(layout, in);
    const FanKeyFile *target = fanKeyFile(in.key);
    if (!target || !target->writable) return kIOReturnNotWritable;
    unsigned fan = *fanIndexOfKey(in.key) + 1;
    if (fan > layout.fanCount()) return kIOReturnNotWritable;
    if (in.dataSize != kFanValueSize) return kIOReturnBadArgument;
    return writeFile(layout.fanPath(fan, target->file), std::to_string(rpmFromFpe2(in.data)) + "\n");
}

}  // namespace orvex::platform::applesmc
