#include "monitor_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "emulated_smc_fixture.h"

extern char **environ;

namespace orvex::monitor::test {

MonitorProcess::MonitorProcess(const std::filesystem::path &dir, const std::vector<std::string> &args)
    : out_(dir / "monitor.out"), err_(dir / "monitor.err") {
    std::vector<std::string> argv{MONITOR_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> pointers;
    for (std::string &a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int failed = posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + argv[0]);
}

MonitorProcess::~MonitorProcess() {
    if (status_ < 0) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

int MonitorProcess::wait() {
    if (status_ >= 0) return status_;
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
}

void MonitorProcess::signal(int number) const { ::kill(pid_, number); }

bool MonitorProcess::waitForLines(size_t lines) const {
    for (int i = 0; i < 1000; ++i) {
        std::string text = out();
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string MonitorProcess::out() const { return orvex::test::readFile(out_); }
std::string MonitorProcess::err() const { return orvex::test::readFile(err_); }

Finished runMonitor(const std::filesystem::path &dir, const std::vector<std::string> &args) {
    MonitorProcess monitor(dir, args);
    int status = monitor.wait();
    return {status, monitor.out(), monitor.err()};
}

}  // namespace orvex::monitor::test
