/*
 * Writes the outcome of SMC calls as text, with a status for each call, so that runs can be
 * compared as strings. onConnection lends an open handle to a body and closes it afterwards; the
 * other functions work on a handle they are given.
 */
#include "smc_transcript.h"

#include "stand_in_fixture.h"
#include "status_text.h"

#include <algorithm>
#include <cstdio>

namespace orvex::test {

std::string readTranscript(const char *key, io_connect_t handle) {
    SMCValue v;
    kern_return_t status = SMCReadKey2(key, &v, handle);
    std::string line = std::string(v.key) + " [" + v.type + "] size=" + std::to_string(v.size) + " bytes=";
    // The line gives the size as reported, but no more bytes than the buffer holds.
    for (uint32_t i = 0; i < std::min<uint32_t>(v.size, SMC_VALUE_BYTES); ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", static_cast<uint8_t>(v.bytes[i]));
        line += byte;
    }
    return line + " status=" + smc::statusText(status) + "\n";
}

std::string walkTranscript(io_connect_t handle) {
    std::string text;
    for (uint32_t index = 0;; ++index) {
        SMCCommand in{}, out{};
        in.command = SMC_CMD_READ_INDEX;
        in.index = index;
        kern_return_t status = SMCCall2(SMC_METHOD, &in, &out, handle);
        // The first index that fails ends the walk and is its last line; a key whose read fails
        // does not stop it.
        if (status != KERN_SUCCESS)
            return text + "index " + std::to_string(index) + " status=" + smc::statusText(status) + "\n";
        char key[5];
        _ultostr(key, out.keyCode);
        text += readTranscript(key, handle);
    }
}

std::string writeTranscript(const char *key, const char *hex, io_connect_t handle) {
    kern_return_t status = 0;
    // Whatever the write prints becomes part of its line, after the status.
    std::string printed = capturedStdout([&] { status = SMCWriteSimple(key, hex, handle); });
    return "write " + std::string(key) + " " + hex + " status=" + smc::statusText(status) + " " + printed + "\n";
}

std::string onConnection(const std::function<std::string(io_connect_t)> &body) {
    io_connect_t handle = 0;
    int opened = 1;
    std::string printed = capturedStdout([&] { opened = SMCOpen(&handle); });
    // After a failed open the body does not run and nothing is closed.
    if (opened != 0) return "open failed: " + printed;
    std::string text = body(handle);
    SMCClose(handle);
    return text;
}

}  // namespace orvex::test
