#include "as_user.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace orvex::test {

namespace {

constexpr int kThrew = 97;  // the body threw; the text is its message

// The child's end: the text down the pipe, then the exit status.
[[noreturn]] void finish(int fd, int code, const std::string &text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(3);
        done += static_cast<size_t>(n);
    }
    _exit(code);
}

// Reads `fd` to its end or until `deadline`; false if the deadline came first.
bool readUntil(int fd, std::chrono::steady_clock::time_point deadline, std::string &text) {
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        int n = poll(&ready, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return false;
        if (n < 0) return true;  // nothing more can be read; reaping is bounded too
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;
        text.append(buffer, static_cast<size_t>(got));
    }
}

enum class Reaped { ended, killed, lost };

// Reaps `child` by `deadline`, else kills it and reaps it then.
Reaped reapUntil(pid_t child, std::chrono::steady_clock::time_point deadline, int &status) {
    for (;;) {
        pid_t reaped = waitpid(child, &status, WNOHANG);
        if (reaped == child) return Reaped::ended;
        if (reaped < 0 && errno != EINTR) return Reaped::lost;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return Reaped::killed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The text of a child that ran to its end; else a failure of the calling
// test, said to be `where`, and "child failed: ...".
std::string textOrFailure(const ChildRun &run, const std::string &where) {
    if (run.ok) return run.text;
    ADD_FAILURE() << where << ": " << run.text;
    return "child failed: " + run.text;
}

}  // namespace

ChildRun inChild(const std::function<std::string()> &body, std::chrono::milliseconds bound) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {false, failedCall("pipe2")};
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        close(out[0]);
        close(out[1]);
        return {false, failedCall("fork")};
    }
    if (child == 0) {
        close(out[0]);
        try {
            finish(out[1], 0, body());
        } catch (const std::exception &e) {
            finish(out[1], kThrew, e.what());
        } catch (...) {
            finish(out[1], kThrew, "unknown exception");
        }
    }
    close(out[1]);
    auto deadline = std::chrono::steady_clock::now() + bound;
    std::string text;
    bool inTime = readUntil(out[0], deadline, text);
    close(out[0]);
    if (!inTime) kill(child, SIGKILL);
    int status = 0;
    Reaped reaped = reapUntil(child, deadline, status);
    if (reaped == Reaped::lost) return {false, failedCall("waitpid")};
    if (!inTime || reaped == Reaped::killed)
        return {false, "did not finish within " + std::to_string(bound.count()) + " ms"};
    if (WIFSIGNALED(status)) return {false, "ended by signal " + std::to_string(WTERMSIG(status))};
    if (WEXITSTATUS(status) == kThrew) return {false, text};
    if (WEXITSTATUS(status) != 0) return {false, "exit status " + std::to_string(WEXITSTATUS(status))};
    return {true, text};
}

std::string fromChild(const std::function<std::string()> &body, std::chrono::milliseconds bound) {
    return textOrFailure(inChild(body, bound), "in a child");
}

std::optional<int> waitForChild(pid_t child, std::chrono::milliseconds bound) {
    int status = 0;
    if (reapUntil(child, std::chrono::steady_clock::now() + bound, status) == Reaped::ended) return status;
    return std::nullopt;
}

std::string asUser(uid_t uid, const std::function<std::string()> &body) {
    ChildRun run = inChild([&] {
        unsetenv("SMC_TRACE");  // the trace file is root's
        if (std::string error = switchUser(uid); !error.empty())
            throw std::runtime_error("could not become user " + std::to_string(uid) + ": " + error);
        return body();
    });
    return textOrFailure(run, "as user " + std::to_string(uid));
}

}  // namespace orvex::test
