#include "server_process.h"

#include <signal.h>
#include <unistd.h>

namespace orvex::monitor::test {

ServerProcess::~ServerProcess() {
    if (!running()) return;
    process_.signal(SIGTERM);
    process_.wait(kStopBound);  // still running after it: ~ChildProcess sends SIGKILL
}

}  // namespace orvex::monitor::test
