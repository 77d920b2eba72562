#include "key_table_session.h"

#include "errno_status.h"
#include "fan_writes.h"
#include "smc_answers.h"
#include "sysfs_text.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace orvex::platform::applesmc {

kern_return_t KeyTableSession::open(const std::string &dir, SysfsFile selection, SelectionLock lock,
                                    FanLayout layout, std::unique_ptr<SmcSession> &session) {
    std::unique_ptr<KeyTableSession> s(new KeyTableSession);
    s->selection_ = std::move(selection);
    s->lock_ = std::move(lock);
    s->name_ = SysfsFile(dir + "/key_at_index_name", false);
    s->type_ = SysfsFile(dir + "/key_at_index_type", false);
    s->length_ = SysfsFile(dir + "/key_at_index_data_length", false);
    s->data_ = SysfsFile(dir + "/key_at_index_data", false);
    s->layout_ = std::move(layout);
    s->jitter_.seed(static_cast<unsigned>(getpid()));

    std::string text;
    if (kern_return_t status = SysfsFile(dir + "/key_count", false).read(text)) return status;
    auto count = parseCount(text);
    if (!count) return kMalformedFile;
    s->count_ = *count;
    session = std::move(s);
    return KERN_SUCCESS;
}

kern_return_t KeyTableSession::call(const SmcBlock &in, SmcBlock &out) {
    switch (in.command) {
    case kCmdKeyAtIndex: return keyAtIndex(in, out);
    case kCmdKeyInfo: return keyInfo(in, out);
    case kCmdReadBytes: return readBytes(in, out);
    case kCmdWriteBytes: return writeThroughFanFiles(layout_, in);
    default: return kIOReturnUnsupported;
    }
}

kern_return_t KeyTableSession::keyAtIndex(const SmcBlock &in, SmcBlock &out) {
    if (in.index >= count_) return kIOReturnBadArgument;
    uint32_t code = 0;
    if (kern_return_t status = nameAt(in.index, code)) return status;
    out.key = code;
    out.result = 0;
    return KERN_SUCCESS;
}

kern_return_t KeyTableSession::keyInfo(const SmcBlock &in, SmcBlock &out) {
    Known *known = nullptr;
    if (kern_return_t status = locate(in.key, known)) return status;
    if (!known->index) {
        answerUnknownKey(out);
        return KERN_SUCCESS;
    }
    if (!known->info) {
        Info info{};
        kern_return_t status = whileSelected(*known->index, [&] { return selectedInfo(info); });
        if (status != KERN_SUCCESS) return status;
        known->info = info;  // the driver caches both per index: they do not change
    }
    answerKeyInfo(out, known->info->size, known->info->type);
    return KERN_SUCCESS;
}

kern_return_t KeyTableSession::readBytes(const SmcBlock &in, SmcBlock &out) {
    Known *known = nullptr;
    if (kern_return_t status = locate(in.key, known)) return status;
    if (!known->index) {
        answerUnknownKey(out);
        return KERN_SUCCESS;
    }
    std::string bytes;
    std::optional<Info> info = known->info;
    kern_return_t status = whileSelected(*known->index, [&] {
        if (!info) {
            Info read{};
            if (kern_return_t s = selectedInfo(read)) return s;
            info = read;
        }
        return data_.read(bytes);
    });
    if (status != KERN_SUCCESS) return status;
    known->info = info;
    // The driver hands back exactly the key's length: fewer or more bytes
    // are not this key's value, and padding them would pass off a guess.
    if (bytes.size() != info->size) return kMalformedFile;
    answerBytes(out, bytes, in.dataSize);
    return KERN_SUCCESS;
}

// The selected key's length and type (the driver caches both per index).
kern_return_t KeyTableSession::selectedInfo(Info &info) const {
    std::string length, type;
    if (kern_return_t s = length_.read(length)) return s;
    if (kern_return_t s = type_.read(type)) return s;
    auto size = parseCount(length);
    auto code = parseFourChars(type);
    if (!size || !code) return kMalformedFile;
    info = {*size, *code};
    return KERN_SUCCESS;
}

// Binary search over the sorted names, stopping at the first probe that
// hits: at most floor(log2 n) + 1 selections for a new key, and the last one
// leaves the key selected for the read that follows.
kern_return_t KeyTableSession::locate(uint32_t code, Known *&known) {
    auto it = keys_.find(code);
    if (it == keys_.end()) {
        uint32_t low = 0, high = count_;
        std::optional<uint32_t> found;
        while (low < high && !found) {
            uint32_t mid = low + (high - low) / 2;
            uint32_t name = 0;
            if (kern_return_t status = nameAt(mid, name)) return status;
            if (name == code)
                found = mid;
            else if (name < code)
                low = mid + 1;
            else
                high = mid;
        }
        it = keys_.try_emplace(code).first;
        it->second.index = found;
    }
    known = &it->second;
    return KERN_SUCCESS;
}

kern_return_t KeyTableSession::nameAt(uint32_t index, uint32_t &code) {
    if (auto cached = names_.find(index); cached != names_.end()) {
        code = cached->second;
        return KERN_SUCCESS;
    }
    kern_return_t status = whileSelected(index, [&] {
        std::string text;
        if (kern_return_t s = name_.read(text)) return s;
        auto name = parseFourChars(text);
        if (!name) return kMalformedFile;
        code = *name;
        return KERN_SUCCESS;
    });
    if (status != KERN_SUCCESS) return status;
    names_[index] = code;
    keys_[code].index = index;
    return KERN_SUCCESS;
}

namespace {

// One select-then-read's turn on the selection, if our lock is free: our own
// connections and processes take it around each turn, so none of them moves
// the selection away and back again unseen. A process that takes no lock can
// still do that; the check after the read catches every other move.
class SelectionTurn {
public:
    explicit SelectionTurn(const SelectionLock &lock) : lock_(lock), status_(lock.tryLock()) {}
    ~SelectionTurn() {
        if (status_ == KERN_SUCCESS) lock_.unlock();
    }
    SelectionTurn(const SelectionTurn &) = delete;
    SelectionTurn &operator=(const SelectionTurn &) = delete;

    // KERN_SUCCESS when the turn is ours, kIOReturnBusy while another has it.
    kern_return_t status() const { return status_; }

private:
    const SelectionLock &lock_;
    kern_return_t status_;
};

}  // namespace

// Runs `body` (reads of the selected key's files) with `index` selected,
// selecting it only if it is not already, and accepts the result only if
// the selection is still `index` afterwards. When another of our
// connections holds the turn, or another process moved the selection
// meanwhile, the attempt is repeated after a short random pause; after
// kAttempts the answer is kIOReturnBusy.
template <typename Body>
kern_return_t KeyTableSession::whileSelected(uint32_t index, Body body) {
    const std::string select = std::to_string(index) + "\n";
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) pause(attempt);
        SelectionTurn turn(lock_);
        if (turn.status() == kIOReturnBusy) continue;
        if (turn.status() != KERN_SUCCESS) return turn.status();
        uint32_t current = 0;
        if (kern_return_t status = currentSelection(current)) return status;
        if (current != index) {
            if (kern_return_t status = selection_.write(select, true)) return status;
        }
        kern_return_t result = body();
        if (kern_return_t status = currentSelection(current)) return status;
        if (current == index) return result;
    }
    return kIOReturnBusy;
}

kern_return_t KeyTableSession::currentSelection(uint32_t &index) const {
    std::string text;
    if (kern_return_t status = selection_.read(text)) return status;
    auto value = parseCount(text);
    if (!value) return kMalformedFile;
    index = *value;
    return KERN_SUCCESS;
}

// Random pauses whose ceiling doubles from 0.1 ms and stops at about 51 ms:
// another of our processes holds a turn for a few driver reads, which take
// milliseconds each on a real SMC, so the attempts span up to about half a
// second before the answer is busy.
void KeyTableSession::pause(int attempt) {
    const int ceiling = 50 << std::min(attempt, 10);  // microseconds
    std::uniform_int_distribution<int> micros(ceiling / 2, ceiling);
    std::this_thread::sleep_for(std::chrono::microseconds(micros(jitter_)));
}

}  // namespace orvex::platform::applesmc
