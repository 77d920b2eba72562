/*
 * Runs systemctl as a child process and turns its output into a unit's states or one sentence
 * saying why there are none. askSystemctl forks, readUntil drains the pipe, reap collects the
 * child and parseUnitState reads the text. One deadline covers both reading and reaping, so a slow
 * read leaves less time for the exit.
 */
#include "systemctl_query.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace orvex::doctor {

namespace {

// Shells use the same status for a command that is not found.
constexpr int kNotRun = 127;  // the child's status when exec failed

bool printable(std::string_view value) {
    return std::none_of(value.begin(), value.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Reads the child's output until it closes it or the deadline passes; false
// on the deadline.
bool readUntil(int fd, std::chrono::steady_clock::time_point deadline, std::string &out) {
    // Each pass recomputes the time left, so output arriving in small pieces cannot extend the
    // deadline. Less than a whole millisecond rounds to 0 and counts as passed.
    char buffer[512];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wait{fd, POLLIN, 0};
        int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // Zero is poll's timeout. An error other than EINTR ends the reading with whatever has
        // been collected.
        if (ready <= 0) return ready == 0 ? false : true;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        // Past the limit bytes are still read but dropped, because a child blocked on a full pipe
        // would not exit. With 4000 bytes held and 512 read, 96 are kept.
        if (out.size() < kSystemctlOutputLimit)
            out.append(buffer, std::min(static_cast<size_t>(n), kSystemctlOutputLimit - out.size()));
    }
}

// Waits for the child until the deadline, then kills it; its exit status or -1.
int reap(pid_t child, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    // Polls with WNOHANG because waitpid has no timeout of its own. A deadline already reached
    // skips the loop and goes straight to the kill.
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t done = ::waitpid(child, &status, WNOHANG);
        // A child ended by a signal has no exit status, hence -1.
        if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR) return -1;
        ::usleep(5000);
    }
    ::kill(child, SIGKILL);
    // Waits again after the kill so that no zombie is left behind.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
}

}  // namespace

std::optional<UnitState> parseUnitState(std::string_view text) {
    UnitState state;
    bool loadSeen = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still parsed, and emptying the text then ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = line.substr(0, equals), value = line.substr(equals + 1);
        if (!printable(value)) continue;
        if (key == "LoadState") {
            state.load = value;
            loadSeen = true;
        } else if (key == "UnitFileState") {
            state.unitFile = value;
        } else if (key == "ActiveState") {
            state.active = value;
        }
    }
    if (!loadSeen) return std::nullopt;
    return state;
}

SystemctlAnswer askSystemctl(const std::string &systemctl, const std::string &unit, std::chrono::milliseconds bound) {
    SystemctlAnswer answer;
    int pipeFds[2];
    // Close-on-exec drops both original descriptors in systemctl, while the copy that dup2 puts on
    // standard output stays open.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        answer.problem = std::string("no pipe for systemctl: ") + std::strerror(errno);
        return answer;
    }
    const std::string property = "--property=LoadState,UnitFileState,ActiveState";
    // Built before the fork, so the child has nothing to allocate. The pointers refer to strings
    // that outlive the execvp call.
    std::vector<char *> argv{const_cast<char *>(systemctl.c_str()), const_cast<char *>("show"),
                             const_cast<char *>(property.c_str()), const_cast<char *>(unit.c_str()), nullptr};
    pid_t child = ::fork();
    if (child < 0) {
        answer.problem = std::string("systemctl could not be started: ") + std::strerror(errno);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return answer;
    }
    // The child leaves through _exit if exec fails, so the parent's buffered output and exit
    // handlers do not run a second time.
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(kNotRun);
    }
    ::close(pipeFds[1]);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string out;
    // End of file can arrive only because the parent has closed its own write end.
    bool closed = readUntil(pipeFds[0], deadline, out);
    ::close(pipeFds[0]);
    // After a timed-out read the deadline given is now, so the child is killed without further
    // waiting.
    int status = reap(child, closed ? deadline : std::chrono::steady_clock::now());
    const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(bound).count());
    if (!closed || status < 0) {
        answer.problem = "systemctl gave no answer within " + std::to_string(seconds) + " s";
    } else if (status == kNotRun) {
        answer.problem = "systemctl is not there";
    } else if (!(answer.state = parseUnitState(out))) {
        answer.problem = status != 0 ? "systemctl failed (status " + std::to_string(status) + ")"
                                     : "systemctl's answer for " + unit + " made no sense";
    }
    return answer;
}

}  // namespace orvex::doctor
