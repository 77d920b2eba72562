/*
 * Runs a function in a forked child under another user id and brings its text back through a pipe,
 * so the calling process keeps its own rights.
 */
#include "as_user.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace orvex::test {

std::string asUser(uid_t uid, const std::function<std::string()> &body) {
    int out[2];
    if (pipe(out) != 0) return "child failed: no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        unsetenv("SMC_TRACE");  // the trace file is root's
        // The group goes first: after setuid() the child may no longer change it.
        if (setgid(uid) != 0 || setuid(uid) != 0) _exit(10);
        std::string text = body();
        _exit(write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 11);
    }
    // With this end still open, read() below would never report the end of the text.
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: status " + std::to_string(status);
    return text;
}

}  // namespace orvex::test
