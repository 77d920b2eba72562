#include "key_table_session.h"

#include "errno_status.h"
#include "fan_writes.h"
#include "key_types.h"
#include "sysfs_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace orvex::platform::applesmc {

kern_return_t KeyTableSession::open(const std::string &dir, sysfs::SysfsFile selection, SelectionLock lock,
                                    FanLayout layout, std::unique_ptr<SmcSession> &session) {
    std::unique_ptr<KeyTableSession> s(new KeyTableSession);
    s->selection_ = std::move(selection);
    s->lock_ = std::move(lock);
    s->name_ = sysfs::SysfsFile(dir + "/key_at_index_name", false);
    s->type_ = sysfs::SysfsFile(dir + "/key_at_index_type", false);
    s->length_ = sysfs::SysfsFile(dir + "/key_at_index_data_length", false);
    s->data_ = sysfs::SysfsFile(dir + "/key_at_index_data", false);
    s->layout_ = std::move(layout);
    s->jitter_.seed(static_cast<unsigned>(getpid()));

    if (kern_return_t status = sysfs::SysfsFile(dir + "/key_count", false).readParsed(sysfs::parseCount, s->count_))
        return status;
    s->cache_ = KeyTableCache::forFolder(dir, s->count_);
    if (!s->cache_) return sysfs::statusFromErrno(errno);
    session = std::move(s);
    return KERN_SUCCESS;
}

kern_return_t KeyTableSession::call(const SmcBlock &in, SmcBlock &out) {
    switch (in.command) {
    case kCmdKeyAtIndex: return keyAtIndex(in, out);
    case kCmdKeyInfo: return keyInfo(in, out);
    case kCmdReadBytes: return readBytes(in, out);
    case kCmdWriteBytes: return writeBytes(in, out);
    default: return kIOReturnUnsupported;
    }
}

// A walk over the table asks for each key's information next, so the
// length and type (cached by the driver with the name) are read in the same
// turn when they are not known yet; a failure there is left to command 9.
kern_return_t KeyTableSession::keyAtIndex(const SmcBlock &in, SmcBlock &out) {
    if (in.index >= count_) return kIOReturnBadArgument;
    uint32_t code = 0;
    if (auto cached = cache_->nameAt(in.index)) {
        code = *cached;
    } else {
        std::optional<KeyInfo> info;
        kern_return_t status = whileSelected(in.index, [&] {
            info.reset();
            if (kern_return_t s = selectedName(code)) return s;
            if (auto known = cache_->find(code); known && known->info) return KERN_SUCCESS;
            KeyInfo read{};
            if (selectedInfo(read) == KERN_SUCCESS) info = read;
            return KERN_SUCCESS;
        });
        if (status != KERN_SUCCESS) return status;
        cache_->rememberName(in.index, code);
        if (info) cache_->rememberInfo(code, *info);
    }
    out.key = code;
    out.result = 0;
    return KERN_SUCCESS;
}

kern_return_t KeyTableSession::keyInfo(const SmcBlock &in, SmcBlock &out) {
    std::optional<KeyInfo> info;
    if (kern_return_t status = infoOf(in.key, info)) return status;
    if (info)
        answerKeyInfo(out, info->size, info->type);
    else
        answerUnknownKey(out);
    return KERN_SUCCESS;
}

kern_return_t KeyTableSession::infoOf(uint32_t code, std::optional<KeyInfo> &info) {
    std::optional<KeyInfo> read;
    auto readInfo = [&] {
        read.reset();
        KeyInfo selected{};
        if (kern_return_t s = selectedInfo(selected)) return s;
        read = selected;
        return KERN_SUCCESS;
    };
    KeyTableCache::Key key;
    bool ran = false;
    if (kern_return_t status = locate(code, key, readInfo, ran)) return status;
    if (!key.index || key.info) {
        info = key.info;
        return KERN_SUCCESS;
    }
    if (!ran) {
        if (kern_return_t status = whileSelected(*key.index, readInfo)) return status;
    }
    cache_->rememberInfo(code, *read);
    info = read;
    return KERN_SUCCESS;
}

kern_return_t KeyTableSession::readBytes(const SmcBlock &in, SmcBlock &out) {
    std::optional<KeyInfo> known, info;
    std::string bytes;
    auto readSelected = [&] {
        info = known;
        if (!info) {
            KeyInfo selected{};
            if (kern_return_t s = selectedInfo(selected)) return s;
            info = selected;
        }
        return data_.read(bytes);
    };
    KeyTableCache::Key key;
    bool ran = false;
    if (kern_return_t status = locate(in.key, key, readSelected, ran)) return status;
    if (!key.index) {
        answerUnknownKey(out);
        return KERN_SUCCESS;
    }
    if (!ran) {
        known = key.info;
        if (kern_return_t status = whileSelected(*key.index, readSelected)) return status;
    }
    if (!key.info) cache_->rememberInfo(in.key, *info);
    // The driver hands back exactly the key's length: fewer or more bytes
    // are not this key's value, and padding them would pass off a guess.
    if (bytes.size() != info->size) return sysfs::kMalformedFile;
    answerBytes(out, bytes, in.dataSize);
    return KERN_SUCCESS;
}

// Only keys the fan files can take are looked for; the table says whether
// the machine has the key and of what size and type it is.
kern_return_t KeyTableSession::writeBytes(const SmcBlock &in, SmcBlock &out) {
    if (!writableThroughFanFiles(layout_, in.key)) return kIOReturnNotWritable;
    std::optional<KeyInfo> info;
    if (kern_return_t status = infoOf(in.key, info)) return status;
    if (!info) {
        answerUnknownKey(out);
        return KERN_SUCCESS;
    }
    if (kern_return_t status = writeThroughFanFiles(layout_, in, info)) return status;
    out.result = 0;
    return KERN_SUCCESS;
}

kern_return_t KeyTableSession::selectedName(uint32_t &code) const {
    return name_.readParsed(sysfs::parseFourChars, code);
}

// The selected key's length and type (the driver caches both per index).
kern_return_t KeyTableSession::selectedInfo(KeyInfo &info) const {
    std::string length, type;
    if (kern_return_t s = length_.read(length)) return s;
    if (kern_return_t s = type_.read(type)) return s;
    auto size = sysfs::parseCount(length);
    auto code = sysfs::parseFourChars(type);
    if (!size || !code) return sysfs::kMalformedFile;
    info = {*size, *code};
    return KERN_SUCCESS;
}

// Binary search over the sorted names, stopping at the first probe that
// hits: at most floor(log2 n) + 1 selections for a new key. The probe that
// hits runs `atHit` in its own turn, the key still selected, and sets
// `ranAtHit`; a key found before (by any connection to the folder) costs no
// selection here.
template <typename AtHit>
kern_return_t KeyTableSession::locate(uint32_t code, KeyTableCache::Key &key, AtHit atHit, bool &ranAtHit) {
    ranAtHit = false;
    if (auto cached = cache_->find(code)) {
        key = *cached;
        return KERN_SUCCESS;
    }
    uint32_t low = 0, high = count_;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        uint32_t name = 0;
        if (auto cached = cache_->nameAt(mid)) {
            name = *cached;
        } else {
            kern_return_t status = whileSelected(mid, [&] {
                ranAtHit = false;
                if (kern_return_t s = selectedName(name)) return s;
                if (name != code) return KERN_SUCCESS;
                ranAtHit = true;
                return atHit();
            });
            if (status != KERN_SUCCESS) return status;
            cache_->rememberName(mid, name);
        }
        if (name == code) {
            key = {mid, std::nullopt};
            return KERN_SUCCESS;
        }
        if (name < code)
            low = mid + 1;
        else
            high = mid;
    }
    cache_->rememberAbsent(code);
    key = {};
    return KERN_SUCCESS;
}

namespace {

// One select-then-read's turn on the selection, taken in the order asked
// for: our own connections and processes take it around each turn, so none
// of them moves the selection away and back again unseen. A process that
// takes no lock can still do that; the check after the read catches every
// other move.
class SelectionTurn {
public:
    explicit SelectionTurn(const SelectionLock &lock) : lock_(lock), status_(lock.lock()) {}
    ~SelectionTurn() {
        if (status_ == KERN_SUCCESS) lock_.unlock();
    }
    SelectionTurn(const SelectionTurn &) = delete;
    SelectionTurn &operator=(const SelectionTurn &) = delete;

    // KERN_SUCCESS when the turn is ours, kIOReturnBusy when another kept it
    // for the lock's whole bound.
    kern_return_t status() const { return status_; }

private:
    const SelectionLock &lock_;
    kern_return_t status_;
};

}  // namespace

// Runs `body` (reads of the selected key's files) with `index` selected,
// and accepts the result only if the selection is still `index` afterwards.
// The selection is always written, not first read: whatever it was, it is
// ours from the write on, and the check afterwards is what proves it stayed
// so. The turn waits for our other connections and processes in order
// (selection_lock.h); when a process that takes no lock moved the selection
// meanwhile, the attempt is repeated after a short random pause, and after
// kAttempts the answer is kIOReturnBusy.
template <typename Body>
kern_return_t KeyTableSession::whileSelected(uint32_t index, Body body) {
    const std::string select = std::to_string(index) + "\n";
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) pause(attempt);
        SelectionTurn turn(lock_);
        if (turn.status() != KERN_SUCCESS) return turn.status();
        if (kern_return_t status = selection_.writeSelection(select)) return status;
        kern_return_t result = body();
        uint32_t current = 0;
        if (kern_return_t status = currentSelection(current)) return status;
        if (current == index) return result;
    }
    return kIOReturnBusy;
}

kern_return_t KeyTableSession::currentSelection(uint32_t &index) const {
    return selection_.readParsed(sysfs::parseCount, index);
}

// Random pauses whose ceiling doubles from 0.1 ms and stops at about 51 ms:
// a process that takes no lock moves the selection for a few driver reads,
// which take milliseconds each on a real SMC, so the attempts span up to
// about half a second before the answer is busy.
void KeyTableSession::pause(int attempt) {
    const int ceiling = 50 << std::min(attempt, 10);  // microseconds
    std::uniform_int_distribution<int> micros(ceiling / 2, ceiling);
    std::this_thread::sleep_for(std::chrono::microseconds(micros(jitter_)));
}

}  // namespace orvex::platform::applesmc
