#include "trace.h"

#include "../devices/emulator/profile.h"
#include "../devices/smc_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvex::platform {

namespace {

// The trace file, or null when tracing is off.
const char *tracePath() {
    const char *path = std::getenv("SMC_TRACE");
    return path && *path ? path : nullptr;
}

// One write(2) per line on an O_APPEND descriptor: lines from several
// processes never interleave.
void append(const std::string &fields) {
    const char *path = tracePath();
    if (!path) return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string line = "pid=" + std::to_string(getpid()) + " " + fields + "\n";
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}

std::string hex8(kern_return_t status) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(status));
    return buf;
}

}  // namespace

void traceCall(io_connect_t connection, uint32_t method, const SmcBlock *in, kern_return_t status) {
    if (!tracePath()) return;  // formatting costs more than the call itself
    std::string fields = "op=call conn=" + std::to_string(connection) + " method=" + std::to_string(method);
    fields += " cmd=" + std::to_string(in ? in->command : 0);
    fields += " key=\"" + escapeCode(in ? in->key : 0) + "\"";
    fields += " index=" + std::to_string(in ? in->index : 0);
    fields += " size=" + std::to_string(in ? in->dataSize : 0);
    append(fields + " status=" + hex8(status));
}

void traceOpen(io_connect_t connection, kern_return_t status) {
    append("op=open conn=" + std::to_string(connection) + " status=" + hex8(status));
}

void traceClose(io_connect_t connection, kern_return_t status) {
    append("op=close conn=" + std::to_string(connection) + " status=" + hex8(status));
}

}  // namespace orvex::platform
