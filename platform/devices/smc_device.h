// The device side of the "AppleSMC" service: what a driver behind it answers.
// The IOKit stand-in routes every connection's calls to one of these; devices
// know nothing of the layers above.
#pragma once

#include <IOKit/IOKitLib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace orvex::platform {

// The driver's own view of the 80-byte structure exchanged by method 2.
struct SmcBlock {
    uint32_t key;           // key code, first character most significant
    uint8_t reserved0[24];  // version and limit data, unused here
    uint32_t dataSize;      // key information: value size
    uint32_t dataType;      // key information: type code
    uint8_t attributes;     // key information: attribute bits
    uint8_t reserved1[3];
    uint8_t result;  // the SMC's own result code
    uint8_t status;
    uint8_t command;  // 5 read, 6 write, 8 key at index, 9 key information
    uint8_t reserved2;
    uint32_t index;    // key table position for command 8
    uint8_t data[32];  // value bytes
};
static_assert(sizeof(SmcBlock) == 80);
static_assert(offsetof(SmcBlock, dataSize) == 28);
static_assert(offsetof(SmcBlock, dataType) == 32);
static_assert(offsetof(SmcBlock, result) == 40);
static_assert(offsetof(SmcBlock, command) == 42);
static_assert(offsetof(SmcBlock, index) == 44);
static_assert(offsetof(SmcBlock, data) == 48);

inline constexpr uint32_t kSmcMethod = 2;
inline constexpr uint8_t kCmdReadBytes = 5;
inline constexpr uint8_t kCmdWriteBytes = 6;
inline constexpr uint8_t kCmdKeyAtIndex = 8;
inline constexpr uint8_t kCmdKeyInfo = 9;
inline constexpr uint8_t kSmcResultKeyNotFound = 0x84;  // the SMC's reply for an unknown key

// The answers every device gives alike, so that all of them answer as one SMC.
// Command 9 for a key there: its value's size and its type code.
inline void answerKeyInfo(SmcBlock &out, uint32_t size, uint32_t type) {
    out.dataSize = size;
    out.dataType = type;
    out.result = 0;
}

// Any command for a key the SMC lacks: size 0, type 0, no bytes, and the
// SMC's own result code. Not a driver error: the call itself succeeds.
inline void answerUnknownKey(SmcBlock &out) {
    out.dataSize = 0;
    out.dataType = 0;
    std::memset(out.data, 0, sizeof out.data);
    out.result = kSmcResultKeyNotFound;
}

// Command 5: the first bytes of a value, as many as the caller asked for and
// the block holds; the rest of the block, bytes past 32 included, read as zero.
inline void answerBytes(SmcBlock &out, std::string_view bytes, uint32_t requested) {
    std::memset(out.data, 0, sizeof out.data);
    size_t n = std::min<size_t>({bytes.size(), requested, sizeof out.data});
    if (n > 0) std::memcpy(out.data, bytes.data(), n);  // an empty value may have no storage at all
    out.result = 0;
}

// One open connection to a device.
class SmcSession {
public:
    virtual ~SmcSession() = default;
    // Answers one method-2 command. The output block arrives as the caller left it.
    virtual kern_return_t call(const SmcBlock &in, SmcBlock &out) = 0;
};

// A device as the service "AppleSMC" presents it.
class SmcService {
public:
    virtual ~SmcService() = default;
    // Status that looking the service up returns (a real lookup can fail).
    virtual kern_return_t lookupStatus() const { return KERN_SUCCESS; }
    // Opens a connection; on a non-zero status `session` is left empty.
    virtual kern_return_t open(std::unique_ptr<SmcSession> &session) = 0;
};

struct ServiceLookup {
    kern_return_t status = KERN_SUCCESS;
    std::shared_ptr<SmcService> service;  // empty: no "AppleSMC" on this machine
};

// Chooses the device from SMC_DEVICE (see device_select.cpp).
ServiceLookup lookUpAppleSmc();

// Writes one diagnostic line of the platform's own to standard error.
void deviceDiagnostic(const std::string &line);
// The same, only the first time this process gives `topic`: for what stays
// true of the machine however many connections find it.
void deviceDiagnosticOnce(const std::string &topic, const std::string &line);

}  // namespace orvex::platform
