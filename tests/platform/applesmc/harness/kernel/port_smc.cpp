#include "port_smc.h"

#include "four_char_code.h"

namespace orvex::test {

using platform::FaultPoint;
using platform::ProfileKey;

namespace {

constexpr uint8_t kRead = 0x10, kWrite = 0x11, kKeyByIndex = 0x12, kKeyType = 0x13;
// The key type answer's last byte: readable and writable.
constexpr uint8_t kAccessFlags = 0xc0;

uint32_t bigEndian(const std::vector<uint8_t> &bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

void appendCode(std::deque<uint8_t> &to, uint32_t code) {
    for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<uint8_t>(code >> shift));
}

}  // namespace

uint8_t PortSmc::in(unsigned long port) {
    std::lock_guard guard(lock_);
    if (port == kCommandPort) return status();
    if (port != kDataPort || jammed_ || phase_ != Phase::dataOut || answer_.empty()) return 0;
    uint8_t byte = answer_.front();
    answer_.pop_front();
    if (answer_.empty()) phase_ = Phase::idle;
    return byte;
}

void PortSmc::out(uint8_t value, unsigned long port) {
    std::lock_guard guard(lock_);
    if (jammed_) return;
    if (port == kCommandPort) command(value);
    if (port == kDataPort) data(value);
}

void PortSmc::jam(bool jammed) {
    std::lock_guard guard(lock_);
    jammed_ = jammed;
    phase_ = Phase::idle;
}

uint8_t PortSmc::status() const {
    if (jammed_) return kBusy | kInputClosed;
    switch (phase_) {
    case Phase::idle: return 0;
    case Phase::dataOut: return kBusy | kAwaitingData;
    default: return kBusy;
    }
}

void PortSmc::command(uint8_t cmd) {
    // A command to an SMC stuck busy resets it, as the driver expects when
    // it finds busy stuck high; any other starts a transaction.
    if (phase_ == Phase::stuck) {
        phase_ = Phase::idle;
        return;
    }
    command_ = cmd;
    key_.clear();
    written_.clear();
    answer_.clear();
    bool known = cmd == kRead || cmd == kWrite || cmd == kKeyByIndex || cmd == kKeyType;
    phase_ = known ? Phase::key : Phase::stuck;
}

void PortSmc::data(uint8_t byte) {
    switch (phase_) {
    case Phase::key:
        key_.push_back(byte);
        if (key_.size() == 4) phase_ = Phase::length;
        return;
    case Phase::length:
        length_ = byte;
        startTransfer();
        return;
    case Phase::dataIn: {
        written_.push_back(byte);
        if (written_.size() < length_) return;
        ProfileKey *k = profile_.find(bigEndian(key_));
        if (!k || profile_.fault(FaultPoint::write, k->code)) {
            phase_ = Phase::stuck;
            return;
        }
        profile_.store(*k, written_.data(), written_.size());
        phase_ = Phase::idle;
        return;
    }
    default: return;
    }
}

void PortSmc::startTransfer() {
    uint32_t code = bigEndian(key_);
    ProfileKey *k = profile_.find(code);
    // No data offered: the driver's wait for it runs out.
    auto fail = [this] { phase_ = Phase::idle; };
    switch (command_) {
    case kRead: {
        if (!k || profile_.fault(FaultPoint::read, code)) return fail();
        answer_.assign(k->bytes.begin(), k->bytes.end());
        answer_.resize(k->size, 0);
        break;
    }
    case kKeyType:
        if (!k || profile_.fault(FaultPoint::info, code)) return fail();
        answer_.push_back(static_cast<uint8_t>(k->size));
        appendCode(answer_, k->type);
        answer_.push_back(kAccessFlags);
        break;
    case kKeyByIndex:
        if (code >= profile_.keys.size() || profile_.fault(FaultPoint::index, 0, code)) return fail();
        appendCode(answer_, profile_.keys[code].code);
        break;
    case kWrite:
        if (length_ == 0) {
            phase_ = Phase::idle;
            return;
        }
        phase_ = Phase::dataIn;
        return;
    }
    phase_ = answer_.empty() ? Phase::idle : Phase::dataOut;
}

}  // namespace orvex::test
