#include "server_process.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace orvex::monitor::test {

ServerProcess::~ServerProcess() {
    if (!running()) return;
    process_.signal(SIGTERM);
    process_.wait(kStopBound);  // still running after it: ~ChildProcess sends SIGKILL
}

std::filesystem::path programOnPath(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

}  // namespace orvex::monitor::test
