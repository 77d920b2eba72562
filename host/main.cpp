// smc-monitor: shows the SMC's temperatures and fans through the controller
// bundle, as a table, JSON lines or a Prometheus textfile.
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "catalog.h"
#include "formats.h"
#include "locate.h"
#include "options.h"
#include "sensor_controller.h"
#include "textfile.h"

namespace orvex::monitor {
namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int fail(const std::string &message) {
    std::fprintf(stderr, "smc-monitor: %s\n", message.c_str());
    return kFailed;
}

// Writes one sample where the options say; false after a failure, which
// has been reported.
class Output {
public:
    explicit Output(const Options &options) : options_(options) {}

    bool write(const Sample &sample) {
        switch (options_.format) {
            case Format::table:
                return print(formatTable(sample) + (options_.once ? "" : "\n"));
            case Format::json:
                return print(formatJson(sample, static_cast<std::int64_t>(std::time(nullptr))));
            case Format::prometheus:
                if (std::string error = replaceFile(options_.prometheusFile, prometheus_.format(sample));
                    !error.empty()) {
                    fail(error);
                    return false;
                }
                return true;
        }
        return false;
    }

private:
    static bool print(const std::string &text) {
        if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return true;
        fail("cannot write to standard output");
        return false;
    }

    const Options &options_;
    PrometheusFormatter prometheus_;
};

// Waits `seconds` for SIGINT or SIGTERM, which the caller has blocked;
// true when one came.
bool stopRequested(const sigset_t &stopSignals, double seconds) {
    double whole = std::floor(seconds);
    timespec wait{static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
    for (;;) {
        int signal = sigtimedwait(&stopSignals, nullptr, &wait);
        if (signal > 0) return true;
        if (errno == EAGAIN) return false;
        // EINTR: another signal; wait again (the wait restarts in full,
        // which only delays the next sample).
    }
}

int run(const Options &options) {
    Located catalogPath = locate(Resource::catalog, options.catalogPath);
    if (catalogPath.path.empty()) return fail(catalogPath.error + "; use --catalog PATH");
    Catalog catalog = readCatalog(catalogPath.path.string());
    if (!catalog.error.empty()) return fail(catalog.error);

    Located bundlePath = locate(Resource::bundle, options.bundlePath);
    if (bundlePath.path.empty()) return fail(bundlePath.error + "; use --bundle PATH");
    SensorController::Loaded loaded = SensorController::load(bundlePath.path.string());
    if (!loaded.controller) return fail(loaded.error);
    SensorController &controller = *loaded.controller;
    if (!controller.supported()) return fail("no SMC found");

    // Ctrl-C and SIGTERM end the run between samples, never inside one, so
    // the controller is always released and its connections closed.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

    controller.configure(catalog);
    Output output(options);
    do {
        if (!output.write(controller.sample())) return kFailed;
    } while (!options.once && !stopRequested(stopSignals, options.intervalSeconds));
    return 0;
}

}  // namespace
}  // namespace orvex::monitor

int main(int argc, char **argv) {
    using namespace orvex::monitor;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    ParsedOptions parsed = parseOptions(args);
    if (!parsed.options) {
        std::fprintf(stderr, "smc-monitor: %s\nTry 'smc-monitor --help'.\n", parsed.error.c_str());
        return kUsage;
    }
    if (parsed.options->help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    return run(*parsed.options);
}
