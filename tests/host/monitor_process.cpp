/*
 * Waits for the monitor to end before collecting its output, so that it is whole.
 */
#include "monitor_process.h"

namespace orvex::monitor::test {

Finished runMonitor(const std::filesystem::path &dir, const std::vector<std::string> &args) {
    MonitorProcess monitor(dir, args);
    int status = monitor.wait();
    return {status, monitor.out(), monitor.err()};
}

}  // namespace orvex::monitor::test
