/*
 * Plays the SMC's side of the port protocol as a state machine. A command byte opens a
 * transaction, four key bytes and a length follow, and then the answer is read out or the new
 * value taken in a byte at a time, while the status port shows how far it has come. in, out and
 * jam each take the lock, and the private methods rely on it being held. Values are read from and
 * stored to the one profile, where the moving fans also keep their speeds.
 */
#include "port_smc.h"

#include "fan_key_name.h"
#include "fan_speed.h"
#include "four_char_code.h"

#include <algorithm>
#include <cmath>

namespace orvex::test {

using platform::FaultPoint;
using platform::ProfileKey;

namespace {

constexpr uint8_t kRead = 0x10, kWrite = 0x11, kKeyByIndex = 0x12, kKeyType = 0x13;
// The key type answer's last byte: readable and writable.
constexpr uint8_t kAccessFlags = 0xc0;

// Needs at least four bytes, which key_ has once the length phase is reached: 46 4e 75 6d is
// "FNum".
uint32_t bigEndian(const std::vector<uint8_t> &bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

void appendCode(std::deque<uint8_t> &to, uint32_t code) {
    for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<uint8_t>(code >> shift));
}

// A fan speed key's rpm, nothing when it is no speed.
std::optional<double> rpmOf(const ProfileKey *k) {
    // A key holding fewer bytes than its size gives no speed, as the decoder is told to expect the
    // full size.
    if (!k || k->bytes.size() < k->size) return std::nullopt;
    return smc::fanSpeedRpm(k->type, k->bytes.data(), k->size);
}

void storeRpm(platform::Profile &profile, ProfileKey &k, double rpm) {
    uint8_t bytes[4] = {};
    // The size alone picks the encoding, and the fpe2 branch rounds to whole rpm: 2500.4 is stored
    // as 2500, bytes 27 10.
    if (k.size == smc::kFpe2Size)
        smc::fpe2FromRpm(static_cast<uint32_t>(std::lround(rpm)), bytes);
    else
        smc::putLittleEndianSingle(static_cast<float>(rpm), bytes);
    profile.store(k, bytes, k.size);
}

// Whether fan `fan` is forced: its F%dMd non-zero where that key is, else its "FS! " bit.
bool forced(const platform::Profile &profile, unsigned fan) {
    if (const ProfileKey *mode = profile.find(smc::fanKeyCode(fan, smc::kFanMode)); mode && !mode->bytes.empty())
        return mode->bytes[0] != 0;
    const ProfileKey *bits = profile.find(smc::keyCode("FS! "));
    if (!bits || bits->bytes.size() < 2) return false;
    // Bit n stands for fan n: bytes 00 02 force fan 1 and leave fan 0 automatic.
    return (static_cast<unsigned>(bits->bytes[0]) << 8 | bits->bytes[1]) >> fan & 1;
}

}  // namespace

void PortSmc::moveFans() {
    const auto now = std::chrono::steady_clock::now();
    // The step follows the time since the last call, not the number of reads: 0.25 s allows 250
    // rpm.
    const double step = kRpmPerSecond * std::chrono::duration<double>(now - moved_).count();
    moved_ = now;
    const ProfileKey *count = profile_.find(smc::keyCode("FNum"));
    const unsigned fans = count && !count->bytes.empty() ? std::min<unsigned>(count->bytes[0], smc::kMaxFans) : 0;
    // A negative speed marks a fan not yet followed, which starts from what its key holds.
    actualRpm_.resize(fans, -1);
    for (unsigned fan = 0; fan < fans; ++fan) {
        ProfileKey *actual = profile_.find(smc::fanKeyCode(fan, smc::kFanActual));
        ProfileKey *target = profile_.find(smc::fanKeyCode(fan, smc::kFanTarget));
        std::optional<double> held = rpmOf(actual), wanted = rpmOf(target);
        if (!held || !wanted) continue;
        // An unforced fan has its target put back to the minimum here, so a target written without
        // forcing lasts only until the next move.
        if (!forced(profile_, fan)) {
            if (std::optional<double> minimum = rpmOf(profile_.find(smc::fanKeyCode(fan, smc::kFanMinimum)));
                minimum && *minimum != *wanted) {
                wanted = minimum;
                storeRpm(profile_, *target, *wanted);
            }
        }
        // Kept to a fraction of an rpm while the key holds what was stored.
        double &rpm = actualRpm_[fan];
        // Steps under half an rpm would be lost in rounding if taken from the key each time. A gap
        // of 1 rpm or more means the key was changed elsewhere, so its value wins.
        if (rpm < 0 || std::abs(rpm - *held) >= 1) rpm = *held;
        rpm = rpm < *wanted ? std::min(*wanted, rpm + step) : std::max(*wanted, rpm - step);
        storeRpm(profile_, *actual, rpm);
    }
}

uint8_t PortSmc::in(unsigned long port) {
    std::lock_guard guard(lock_);
    if (port == kCommandPort) return status();
    // A data read out of turn gives 0 and uses up nothing.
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
    // Both jamming and releasing drop a half-done transaction, so the driver starts afresh with a
    // command.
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
    // A command in the middle of a transaction abandons it, so nothing of the old key or data may
    // remain.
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
        // Only a write uses the length; a read answers with the key's full size whatever was
        // asked.
        length_ = byte;
        startTransfer();
        return;
    case Phase::dataIn: {
        written_.push_back(byte);
        if (written_.size() < length_) return;
        ProfileKey *k = profile_.find(bigEndian(key_));
        // Checked only after the last byte, so a failed write shows as busy that does not clear.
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
        // Moved before the answer is copied, so a speed read is the one at this moment.
        if (movingFans_) moveFans();
        if (!k || profile_.fault(FaultPoint::read, code)) return fail();
        answer_.assign(k->bytes.begin(), k->bytes.end());
        answer_.resize(k->size, 0);
        break;
    }
    case kKeyType:
        if (!k || profile_.fault(FaultPoint::info, code)) return fail();
        // Six bytes in all: a two-byte fpe2 key answers 02 66 70 65 32 c0.
        answer_.push_back(static_cast<uint8_t>(k->size));
        appendCode(answer_, k->type);
        answer_.push_back(kAccessFlags);
        break;
    case kKeyByIndex:
        // Here the four key bytes are an index into the profile's key order, not a name.
        if (code >= profile_.keys.size() || profile_.fault(FaultPoint::index, 0, code)) return fail();
        appendCode(answer_, profile_.keys[code].code);
        break;
    case kWrite:
        // With no byte to come, nothing would end the dataIn phase, so an empty write finishes
        // here and stores nothing.
        if (length_ == 0) {
            phase_ = Phase::idle;
            return;
        }
        phase_ = Phase::dataIn;
        return;
    }
    // A key of size 0 goes straight to idle, since only taking the last answer byte ends dataOut.
    phase_ = answer_.empty() ? Phase::idle : Phase::dataOut;
}

}  // namespace orvex::test
