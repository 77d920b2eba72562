// The SMC seen through the driver's key table (needs root to select keys):
// command 8 selects an index and reads its name; commands 9, 5 and 6 find
// the key by binary search over the sorted names, then read its length,
// type or bytes, or write it through its fan file. What the search learns is
// kept per driver folder for every connection (key_table_cache.h).
//
// The selection is one for the whole machine, so every select-then-read
// holds our selection lock (selection_lock.h), shared by our own connections
// and processes, and checks afterwards that the selection is still ours (a
// process that takes no lock can still move it). A read of a key already
// found is five system calls: lock, select, read, check, unlock.
#pragma once

#include "../smc_device.h"
#include "fan_layout.h"
#include "key_table_cache.h"
#include "selection_lock.h"
#include "sysfs_file.h"

#include <memory>
#include <optional>
#include <random>
#include <string>

namespace orvex::platform::applesmc {

class KeyTableSession : public SmcSession {
public:
    // `selection` is key_at_index, already open for writing; `lock` the folder's selection lock.
    static kern_return_t open(const std::string &dir, sysfs::SysfsFile selection, SelectionLock lock, FanLayout layout,
                              std::unique_ptr<SmcSession> &session);

    kern_return_t call(const SmcBlock &in, SmcBlock &out) override;

    // Attempts at a select-then-read whose selection another process moved
    // meanwhile, before giving up with kIOReturnBusy.
    static constexpr int kAttempts = 20;

private:
    KeyTableSession() = default;

    kern_return_t keyAtIndex(const SmcBlock &in, SmcBlock &out);
    kern_return_t keyInfo(const SmcBlock &in, SmcBlock &out);
    kern_return_t readBytes(const SmcBlock &in, SmcBlock &out);
    kern_return_t writeBytes(const SmcBlock &in, SmcBlock &out);

    // The key's size and type; nothing when it is not in the table.
    kern_return_t infoOf(uint32_t code, std::optional<KeyInfo> &info);
    kern_return_t selectedName(uint32_t &code) const;
    kern_return_t selectedInfo(KeyInfo &info) const;

    template <typename AtHit>
    kern_return_t locate(uint32_t code, KeyTableCache::Key &key, AtHit atHit, bool &ranAtHit);
    template <typename Body>
    kern_return_t whileSelected(uint32_t index, Body body);
    kern_return_t currentSelection(uint32_t &index) const;
    void pause(int attempt);

    sysfs::SysfsFile selection_, name_, type_, length_, data_;
    SelectionLock lock_;
    FanLayout layout_;
    uint32_t count_ = 0;
    std::shared_ptr<KeyTableCache> cache_;
    std::minstd_rand jitter_;
};

}  // namespace orvex::platform::applesmc
