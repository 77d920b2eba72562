// An SMC behind the two I/O ports the applesmc driver polls: 0x300 for data
// and 0x304 for commands and status, speaking the driver's protocol (read
// 0x10, write 0x11, key by index 0x12, key type 0x13) with the status bits
// it waits on, over the key table of an emulator profile held in memory.
// The profile's "fail info|read|write KEY" and "fail index N" directives
// make those transactions fail as a real SMC's do: no data is offered, or
// the SMC stays busy, so the driver gives EIO after its own waits. It can
// also be jammed as a whole, and its fans can move on their own: each fan's
// actual speed F%dAc goes toward its target at a bounded rate, the target
// being the SMC's own (the minimum F%dMn, which it writes to F%dTg) in
// automatic mode and F%dTg as written once the fan is forced (its "FS! "
// bit or F%dMd).
#pragma once

#include "profile.h"

#include <chrono>

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace orvex::test {

class PortSmc {
public:
    static constexpr unsigned long kDataPort = 0x300, kCommandPort = 0x304;
    static constexpr uint8_t kAwaitingData = 0x01, kInputClosed = 0x02, kBusy = 0x04;

    // How fast a moving fan's actual speed changes.
    static constexpr double kRpmPerSecond = 1000;

    explicit PortSmc(platform::Profile profile, bool movingFans = false)
        : profile_(std::move(profile)), movingFans_(movingFans) {}

    uint8_t in(unsigned long port);
    void out(uint8_t value, unsigned long port);

    // A jammed SMC is busy with its input closed: every transaction fails.
    void jam(bool jammed);

private:
    enum class Phase { idle, key, length, dataIn, dataOut, stuck };

    void command(uint8_t cmd);
    void data(uint8_t byte);
    // Once the key and length are in: offer the answer, take data, or fail.
    void startTransfer();
    uint8_t status() const;
    // With moving fans: each fan's speeds as they are by now.
    void moveFans();

    std::mutex lock_;
    platform::Profile profile_;
    bool jammed_ = false;
    const bool movingFans_;
    std::chrono::steady_clock::time_point moved_ = std::chrono::steady_clock::now();
    // The actual speeds to a fraction of an rpm, as the keys hold less.
    std::vector<double> actualRpm_;
    Phase phase_ = Phase::idle;
    uint8_t command_ = 0;
    std::vector<uint8_t> key_;
    unsigned length_ = 0;
    std::vector<uint8_t> written_;
    std::deque<uint8_t> answer_;
};

}  // namespace orvex::test
