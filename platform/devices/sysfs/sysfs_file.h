// One driver file, opened once and read afresh at offset 0 on every read, as
// the driver answers each read from offset 0 anew.
//
// sysfs removes a driver's files and makes them again (at resume, when the
// module is reloaded): a handle opened before then fails with ENODEV (or
// ENOENT, or ESTALE), and a new open of a file not made again yet with
// ENOENT. Such a failure of a read or write here opens the file again once
// and retries; a file that fails the same way again is lost, which
// LostFileWatch shows to the caller that searches for the driver's folder
// again (the rule as a whole: applesmc/driver_reattach.h).
#pragma once

#include "errno_status.h"

#include <IOKit/IOKitLib.h>

#include <string>
#include <string_view>

namespace orvex::platform::sysfs {

// Whether anything is at `path` (a driver file, a folder).
bool fileExists(const std::string &path);

// Whether `error` is how a file that sysfs removed (and may have made
// again) fails: ENODEV, ENOENT or ESTALE. Anything else (EIO, EINVAL, ...) is
// the driver's own answer and is never retried.
bool isRemovalError(int error);

// Counts, on this thread, the driver files found lost while it lives: a file
// that failed with a removal error again after being opened again (or could
// not be opened for that reason), or a folder of the driver's files gone.
class LostFileWatch {
public:
    LostFileWatch();
    bool sawLostFile() const;

private:
    unsigned long start_;
};

// Tells LostFileWatch that a driver file or folder is gone.
void noteLostFile();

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
    // One read or write at offset 0: 0 or errno.
    int readOnce(std::string &out) const;
    int writeOnce(std::string_view text) const;
    // Runs `attempt` (readOnce or writeOnce); after a removal error, opens
    // the file again and runs it once more. The errno that stands.
    template <class Attempt>
    int withReopen(Attempt attempt) const;
    void open() const;

    // The handle is the file at path_ as last opened: a read may open it again.
    std::string path_;
    bool writable_ = false;
    mutable int fd_ = -1;
    mutable int openError_ = 0;
};

}  // namespace orvex::platform::sysfs
