// Access-layer results as text, so that two devices' answers compare whole.
#pragma once

#include "smc.h"

#include <functional>
#include <string>

namespace orvex::test {

// "KEY [type] size=N bytes=HEX status=XXXXXXXX" for one SMCReadKey2.
std::string readTranscript(const char *key, io_connect_t handle);
// Every key from command 8, index 0 up to and including the first failing
// index, each read as above.
std::string walkTranscript(io_connect_t handle);
// "write KEY HEX status=XXXXXXXX" for one SMCWriteSimple, with what it printed.
std::string writeTranscript(const char *key, const char *hex, io_connect_t handle);
// Runs `body` on a fresh connection; what the open printed if it failed.
std::string onConnection(const std::function<std::string(io_connect_t)> &body);

}  // namespace orvex::test
