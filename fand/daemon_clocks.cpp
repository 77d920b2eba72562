/*
 * Reads the system's real-time clock as fractional seconds, the default for DaemonClocks::wall.
 */
#include "daemon_clocks.h"

#include <ctime>

namespace orvex::fand {

double wallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace orvex::fand
