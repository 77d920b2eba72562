// What the binary search over the driver's key table learns: the name at
// each index it looked at, and each key's index (or absence), size and type.
// The driver caches all of these per index, and they do not change while it
// is loaded, so one cache per driver folder serves every connection of this
// process to it: the controller's two connections search once between them.
// Safe to use from any thread; it never does I/O.
#pragma once

#include "key_types.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace orvex::platform::applesmc {

class KeyTableCache {
public:
    // What is known of one key; with no index it is not in the table.
    struct Key {
        std::optional<uint32_t> index;
        std::optional<KeyInfo> info;
    };

    // The cache of the driver folder `dir` holding `keyCount` keys, shared
    // with every connection open to that folder (by device and inode, so any
    // path to it) with that count. It lasts while a connection holds it.
    // Empty, with errno set, when `dir` cannot be examined.
    static std::shared_ptr<KeyTableCache> forFolder(const std::string &dir, uint32_t keyCount);

    std::optional<uint32_t> nameAt(uint32_t index) const;
    // Nothing while the key has not been looked for.
    std::optional<Key> find(uint32_t code) const;

    void rememberName(uint32_t index, uint32_t code);
    void rememberAbsent(uint32_t code);
    void rememberInfo(uint32_t code, KeyInfo info);

private:
    mutable std::mutex mutex_;
    std::unordered_map<uint32_t, uint32_t> names_;  // index -> key
    std::unordered_map<uint32_t, Key> keys_;
};

}  // namespace orvex::platform::applesmc
