// The SMC seen through the driver's key table (needs root to select keys):
// command 8 selects an index and reads its name; commands 9 and 5 find the
// key by binary search over the sorted names, then read its length, type or
// bytes. The selection is one for the whole machine, so every
// select-then-read holds our selection lock (selection_lock.h), shared by our
// own connections and processes, and checks afterwards that the selection is
// still ours (a process that takes no lock can still move it).
#pragma once

#include "../smc_device.h"
#include "fan_layout.h"
#include "selection_lock.h"
#include "sysfs_file.h"

#include <optional>
#include <random>
#include <string>
#include <unordered_map>

namespace orvex::platform::applesmc {

class KeyTableSession : public SmcSession {
public:
    // `selection` is key_at_index, already open for writing; `lock` the folder's selection lock.
    static kern_return_t open(const std::string &dir, SysfsFile selection, SelectionLock lock, FanLayout layout,
                              std::unique_ptr<SmcSession> &session);

    kern_return_t call(const SmcBlock &in, SmcBlock &out) override;

    // Attempts at a select-then-read (the lock free, the selection kept)
    // before giving up with kIOReturnBusy.
    static constexpr int kAttempts = 20;

private:
    struct Info {
        uint32_t size;
        uint32_t type;
    };
    // What this connection has learnt of a key; in the map with no index: not in the table.
    struct Known {
        std::optional<uint32_t> index;
        std::optional<Info> info;
    };

    KeyTableSession() = default;

    kern_return_t keyAtIndex(const SmcBlock &in, SmcBlock &out);
    kern_return_t keyInfo(const SmcBlock &in, SmcBlock &out);
    kern_return_t readBytes(const SmcBlock &in, SmcBlock &out);
    kern_return_t selectedInfo(Info &info) const;

    kern_return_t locate(uint32_t code, Known *&known);
    kern_return_t nameAt(uint32_t index, uint32_t &code);
    template <typename Body>
    kern_return_t whileSelected(uint32_t index, Body body);
    kern_return_t currentSelection(uint32_t &index) const;
    void pause(int attempt);

    SysfsFile selection_, name_, type_, length_, data_;
    SelectionLock lock_;
    FanLayout layout_;
    uint32_t count_ = 0;
    std::unordered_map<uint32_t, uint32_t> names_;  // index -> key, as the driver caches them
    std::unordered_map<uint32_t, Known> keys_;
    std::minstd_rand jitter_;
};

}  // namespace orvex::platform::applesmc
