#include "trace.h"

#include "../devices/smc_device.h"
#include "code_text.h"
#include "link_target.h"
#include "status_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

namespace orvex::platform {

namespace {

// The trace file, or null when tracing is off.
const char *tracePath() {
    const char *path = std::getenv("SMC_TRACE");
    return path && *path ? path : nullptr;
}

constexpr const char *kNotRegular = "a FIFO, socket or device, not a regular file";

// Why a trace target cannot be used, by the errno of its open; others by
// their own text.
struct OpenRefusal {
    int error;
    const char *reason;
};
constexpr OpenRefusal kOpenRefusals[] = {
    {ELOOP, "a symbolic link, which is not followed"},
    {EISDIR, "a folder, not a regular file"},
    {ENXIO, kNotRegular},  // a FIFO without a reader, a socket
};

std::string refusalReason(int error) {
    for (const auto &refusal : kOpenRefusals)
        if (refusal.error == error) return refusal.reason;
    return std::generic_category().message(error);
}

// The trace target that could not be used: tracing stays off while
// SMC_TRACE names it, and it is reported once. Never destroyed: calls may
// still be traced while the process exits.
struct Refused {
    std::mutex lock;
    std::string path;
};

Refused &refused() {
    static Refused *r = new Refused;
    return *r;
}

bool isRefused(const char *path) {
    Refused &r = refused();
    std::lock_guard guard(r.lock);
    return r.path == path;
}

void refuse(const char *path, const std::string &reason) {
    Refused &r = refused();
    {
        std::lock_guard guard(r.lock);
        if (r.path == path) return;
        r.path = path;
    }
    deviceDiagnostic(std::string("SMC_TRACE=") + path + ": " + reason + "; tracing is off");
}

// Opens the trace file for appending: never blocks (a FIFO), never follows a
// link at its last component, follows one among its folders only as
// files/link_target.h allows, and accepts only a regular file; -1 with the
// target refused otherwise.
int openTrace(const char *path) {
    files::LinkTarget place = files::followFolderLinks(path);
    if (!place.error.empty()) {
        refuse(path, place.error);
        return -1;
    }
    int fd =
        open(place.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        refuse(path, refusalReason(errno));
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        refuse(path, kNotRegular);
        return -1;
    }
    return fd;
}

// One write(2) per line on an O_APPEND descriptor: lines from several
// processes never interleave.
void append(const std::string &fields) {
    const char *path = tracePath();
    if (!path || isRefused(path)) return;
    int fd = openTrace(path);
    if (fd < 0) return;
    std::string line = "pid=" + std::to_string(getpid()) + " " + fields + "\n";
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}

}  // namespace

void traceCall(io_connect_t connection, uint32_t method, const SmcBlock *in, kern_return_t status) {
    if (const char *path = tracePath(); !path || isRefused(path)) return;  // formatting costs more than the call
    std::string fields = "op=call conn=" + std::to_string(connection) + " method=" + std::to_string(method);
    fields += " cmd=" + std::to_string(in ? in->command : 0);
    fields += " key=\"" + smc::escapeCode(in ? in->key : 0) + "\"";
    fields += " index=" + std::to_string(in ? in->index : 0);
    fields += " size=" + std::to_string(in ? in->dataSize : 0);
    append(fields + " status=" + smc::statusText(status));
}

void traceOpen(io_connect_t connection, kern_return_t status) {
    append("op=open conn=" + std::to_string(connection) + " status=" + smc::statusText(status));
}

void traceClose(io_connect_t connection, kern_return_t status) {
    append("op=close conn=" + std::to_string(connection) + " status=" + smc::statusText(status));
}

}  // namespace orvex::platform
