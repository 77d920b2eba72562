// Reading and writing one key's value.
#include "hex_value.h"
#include "key_code.h"
#include "smc.h"

#include <cstdio>
#include <cstring>

using orvex::smc::copyKey;
using orvex::smc::keyCode;

extern "C" {

kern_return_t SMCReadKey2(const char *key, SMCValue *val, io_connect_t handle) {
    SMCCommand input{}, output{};
    // Clearing first keeps an earlier key's data from showing through after a failure, and lets
    // callers pass an uninitialised record.
    std::memset(val, 0, sizeof *val);

    input.keyCode = keyCode(key);
    copyKey(val->key, key);

    input.command = SMC_CMD_READ_KEYINFO;
    kern_return_t result = SMCCall2(SMC_METHOD, &input, &output, handle);
    if (result != kIOReturnSuccess) return result;

    val->size = output.infoSize;
    _ultostr(val->type, output.infoType);

    // Same input block, output block reused as the first call left it.
    input.infoSize = val->size;
    // The key code is still in place from the first call, so only the size and the command change.
    input.command = SMC_CMD_READ_BYTES;
    result = SMCCall2(SMC_METHOD, &input, &output, handle);
    if (result != kIOReturnSuccess) return result;

    // Copies the full 32 bytes whatever size the SMC reported, so a larger size cannot overrun the
    // record.
    std::memcpy(val->bytes, output.data, sizeof val->bytes);
    return kIOReturnSuccess;
}

kern_return_t SMCReadKey(const char *key, SMCValue *val) { return SMCReadKey2(key, val, conn); }

kern_return_t SMCWriteKey2(SMCValue writeVal, io_connect_t handle) {
    SMCValue current;
    // This read supplies the size to compare with, and its failure ends the write before anything
    // is sent.
    kern_return_t result = SMCReadKey2(writeVal.key, &current, handle);
    if (result != kIOReturnSuccess) return result;
    // For example, "0fa0" makes a two-byte value, which a four-byte key refuses.
    if (current.size != writeVal.size) return kIOReturnError;

    SMCCommand input{}, output{};
    input.keyCode = keyCode(writeVal.key);
    input.command = SMC_CMD_WRITE_BYTES;
    input.infoSize = writeVal.size;
    // The whole array is copied, and infoSize tells the driver how many bytes count.
    std::memcpy(input.data, writeVal.bytes, sizeof input.data);
    return SMCCall2(SMC_METHOD, &input, &output, handle);
}

kern_return_t SMCWriteKey(SMCValue writeVal) { return SMCWriteKey2(writeVal, conn); }

kern_return_t SMCWriteSimple(const char *key, const char *wvalue, io_connect_t handle) {
    SMCValue value{};
    copyKey(value.key, key);
    // Text that valueFromHex refuses never reaches the driver, not even for the size check.
    kern_return_t result =
        orvex::smc::valueFromHex(wvalue, &value) ? SMCWriteKey2(value, handle) : kIOReturnBadArgument;
    if (result != kIOReturnSuccess) std::printf("Error: SMCWriteKey() = %08x\n", static_cast<unsigned>(result));
    return result;
}

}  // extern "C"
