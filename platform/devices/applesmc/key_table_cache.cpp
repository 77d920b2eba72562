#include "key_table_cache.h"

#include <sys/stat.h>

#include <map>
#include <tuple>

namespace orvex::platform::applesmc {

namespace {

using FolderIdentity = std::tuple<dev_t, ino_t, uint32_t>;  // device, inode, key count

// The caches of the folders this process has connections to. A cache ends
// with its last connection, so a folder made anew at a reused inode (test
// folders are) never meets the keys of the one before.
struct Registry {
    std::mutex mutex;
    std::map<FolderIdentity, std::weak_ptr<KeyTableCache>> caches;
};

Registry &registry() {
    static Registry instance;
    return instance;
}

}  // namespace

std::shared_ptr<KeyTableCache> KeyTableCache::forFolder(const std::string &dir, uint32_t keyCount) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return nullptr;
    Registry &r = registry();
    std::lock_guard<std::mutex> hold(r.mutex);
    for (auto it = r.caches.begin(); it != r.caches.end();)
        it = it->second.expired() ? r.caches.erase(it) : std::next(it);
    std::weak_ptr<KeyTableCache> &slot = r.caches[{st.st_dev, st.st_ino, keyCount}];
    std::shared_ptr<KeyTableCache> cache = slot.lock();
    if (!cache) {
        cache = std::make_shared<KeyTableCache>();
        slot = cache;
    }
    return cache;
}

std::optional<uint32_t> KeyTableCache::nameAt(uint32_t index) const {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = names_.find(index);
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

std::optional<KeyTableCache::Key> KeyTableCache::find(uint32_t code) const {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = keys_.find(code);
    if (it == keys_.end()) return std::nullopt;
    return it->second;
}

void KeyTableCache::rememberName(uint32_t index, uint32_t code) {
    std::lock_guard<std::mutex> hold(mutex_);
    names_[index] = code;
    keys_[code].index = index;
}

void KeyTableCache::rememberAbsent(uint32_t code) {
    std::lock_guard<std::mutex> hold(mutex_);
    keys_.try_emplace(code);
}

void KeyTableCache::rememberInfo(uint32_t code, KeyInfo info) {
    std::lock_guard<std::mutex> hold(mutex_);
    keys_[code].info = info;
}

}  // namespace orvex::platform::applesmc
