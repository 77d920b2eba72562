// The platform's diagnostics: one line each on standard error.
#include "smc_device.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace orvex::platform {

void deviceDiagnostic(const std::string &line) { std::fprintf(stderr, "AppleSMC stand-in: %s\n", line.c_str()); }

void deviceDiagnosticOnce(const std::string &topic, const std::string &line) {
    // Never destroyed: connections may still be opened while the process exits.
    static auto *lock = new std::mutex;
    static auto *said = new std::set<std::string>;
    std::lock_guard guard(*lock);
    if (said->insert(topic).second) deviceDiagnostic(line);
}

}  // namespace orvex::platform
