#include "captured_output.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace orvex::common {
namespace {

constexpr int kCaptured[] = {STDOUT_FILENO, STDERR_FILENO};

// A copy of `fd` above the standard three, or -1 (also when `fd` is closed).
int copyAbove(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

void closeIfOpen(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The capture under way. Should the process exit inside it (the runtime
// exits on an exception nobody catches), what was held back is shown after
// all rather than lost.
CapturedOutput *active = nullptr;

void showHeldBack() {
    if (!active) return;
    std::string text = active->release();
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

CapturedOutput::CapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    // Above the standard three, even when one of them was closed.
    if (int made = ::memfd_create("smc-monitor-output", MFD_CLOEXEC); made >= 0) {
        file_ = copyAbove(made);
        ::close(made);
    }
    if (file_ < 0) return;
    // A descriptor that is closed stays closed and is not captured.
    for (size_t i = 0; i < std::size(kCaptured); ++i)
        if ((saved_[i] = copyAbove(kCaptured[i])) >= 0 && ::dup2(file_, kCaptured[i]) < 0) closeIfOpen(saved_[i]);
    static const bool registered = std::atexit(showHeldBack) == 0;
    (void)registered;
    active = this;
}

CapturedOutput::~CapturedOutput() { release(); }

std::string CapturedOutput::release() {
    if (file_ < 0) return {};
    if (active == this) active = nullptr;
    std::fflush(stdout);
    std::fflush(stderr);
    for (size_t i = 0; i < std::size(kCaptured); ++i) {
        if (saved_[i] >= 0) ::dup2(saved_[i], kCaptured[i]);
        closeIfOpen(saved_[i]);
    }

    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        ssize_t n = ::pread(file_, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    closeIfOpen(file_);
    return text;
}

}  // namespace orvex::common
