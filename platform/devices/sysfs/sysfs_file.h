// One driver file, opened once and read afresh at offset 0 on every read, as
// the driver answers each read from offset 0 anew.
#pragma once

#include "errno_status.h"

#include <IOKit/IOKitLib.h>

#include <string>
#include <string_view>

namespace orvex::platform::sysfs {

// Whether anything is at `path` (a driver file, a folder).
bool fileExists(const std::string &path);

class SysfsFile {
public:
    SysfsFile() = default;
    // Opens `path` for reading, or for reading and writing; check isOpen().
    SysfsFile(const std::string &path, bool writable);
    ~SysfsFile();
    SysfsFile(SysfsFile &&other) noexcept;
    SysfsFile &operator=(SysfsFile &&other) noexcept;
    SysfsFile(const SysfsFile &) = delete;
    SysfsFile &operator=(const SysfsFile &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int openError() const { return openError_; }  // errno of a failed open

    // The whole contents (at most one page, as the driver gives); status on failure.
    kern_return_t read(std::string &out) const;
    // The contents as `parse` (sysfs_text.h) takes them; kMalformedFile for text it refuses.
    template <class Parse, class Value>
    kern_return_t readParsed(Parse parse, Value &out) const {
        std::string text;
        if (kern_return_t status = read(text)) return status;
        auto value = parse(text);
        if (!value) return kMalformedFile;
        out = *value;
        return KERN_SUCCESS;
    }
    // Writes `text` at offset 0 of a fan file; a failure's status comes from writeStatusFromErrno.
    kern_return_t writeFanValue(std::string_view text) const;
    // Writes `text` at offset 0 of key_at_index; a failure's status comes from statusFromErrno.
    kern_return_t writeSelection(std::string_view text) const;

private:
    kern_return_t write(std::string_view text, kern_return_t (*status)(int error)) const;

    int fd_ = -1;
    int openError_ = 0;
};

}  // namespace orvex::platform::sysfs
