// An SMC behind the two I/O ports the applesmc driver polls: 0x300 for data
// and 0x304 for commands and status, speaking the driver's protocol (read
// 0x10, write 0x11, key by index 0x12, key type 0x13) with the status bits
// it waits on, over the key table of an emulator profile held in memory.
// The profile's "fail info|read|write KEY" and "fail index N" directives
// make those transactions fail as a real SMC's do: no data is offered, or
// the SMC stays busy, so the driver gives EIO after its own waits. It can
// also be jammed as a whole.
#pragma once

#include "profile.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace orvex::test {

class PortSmc {
public:
    static constexpr unsigned long kDataPort = 0x300, kCommandPort = 0x304;
    static constexpr uint8_t kAwaitingData = 0x01, kInputClosed = 0x02, kBusy = 0x04;

    explicit PortSmc(platform::Profile profile) : profile_(std::move(profile)) {}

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

    std::mutex lock_;
    platform::Profile profile_;
    bool jammed_ = false;
    Phase phase_ = Phase::idle;
    uint8_t command_ = 0;
    std::vector<uint8_t> key_;
    unsigned length_ = 0;
    std::vector<uint8_t> written_;
    std::deque<uint8_t> answer_;
};

}  // namespace orvex::test
