// smc-monitor: shows the SMC's temperatures and fans through the controller
// bundle, as a table, JSON lines or a Prometheus textfile.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "captured_output.h"
#include "catalog.h"
#include "locate.h"
#include "options.h"
#include "output_formats.h"
#include "sensor_controller.h"
#include "sensors_conf.h"
#include "stop_signals.h"
#include "textfile.h"

namespace orvex::monitor {
namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
// run() when standard output was closed: the end SIGPIPE would have given.
constexpr int kOutputClosed = 128 + SIGPIPE;

// One line on standard error.
void say(const std::string &message) { std::fprintf(stderr, "smc-monitor: %s\n", message.c_str()); }

int fail(const std::string &message) {
    say(message);
    return kFailed;
}

// Passes on what the runtime or the controller printed while the monitor
// held it back.
void passOn(const std::string &printed) { std::fwrite(printed.data(), 1, printed.size(), stderr); }

// A standard descriptor that came closed is opened on /dev/null, so that no
// file opened later takes its number and gets the monitor's output.
void keepStandardDescriptorsOpen() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            int null = ::open("/dev/null", O_RDWR);
            if (null >= 0 && null != fd) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
}

enum class Outcome { written, failed, closed };

// Writes one sample where the options say. A failure has been reported,
// except a closed standard output, which ends the run without a word.
class Output {
public:
    explicit Output(const Options &options) : options_(options) {}

    Outcome write(const Sample &sample) {
        const OutputFormat &format = *options_.format;
        const std::string text = format.format(sample, {static_cast<std::int64_t>(std::time(nullptr)), options_.once});
        if (!format.writesFile) return print(text);
        if (std::string error = files::replaceTextfile(options_.outputFile, text); !error.empty()) {
            fail(error);
            return Outcome::failed;
        }
        return Outcome::written;
    }

private:
    // The whole sample, then a flush, so nothing of it waits in a buffer.
    static Outcome print(const std::string &text) {
        if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
            return Outcome::written;
        if (errno == EPIPE) return Outcome::closed;
        fail(std::string("cannot write to standard output: ") + std::strerror(errno));
        return Outcome::failed;
    }

    const Options &options_;
};

// Samples until a stop request (or once). A textfile that cannot be written
// this time is reported and written again next time; standard output that
// fails ends the run.
int sampleUntilStopped(const Options &options, SensorController &controller, StopSignals &stop) {
    Output output(options);
    while (!stop.requested()) {
        Sample sample = controller.sample();
        Outcome outcome;
        {
            StopSignals::Writing writing(stop);
            outcome = output.write(sample);
        }
        if (outcome == Outcome::closed) return kOutputClosed;
        if (outcome == Outcome::failed && (options.once || !options.format->writesFile)) return kFailed;
        if (options.once || stop.waitFor(options.intervalSeconds)) break;
    }
    return 0;
}

// The catalog the options choose; its error said, and status kFailed, when it is unusable.
int loadCatalog(const Options &options, common::Catalog &catalog) {
    common::Located catalogPath = common::locate(common::Resource::catalog, options.catalogPath);
    if (catalogPath.path.empty()) return fail(catalogPath.error + "; use --catalog PATH");
    std::string printed;
    {
        common::CapturedOutput capture;  // the runtime may log about a file it cannot parse
        catalog = common::readCatalog(catalogPath.path.string());
        printed = capture.release();
    }
    if (!catalog.error.empty()) return fail(catalog.error);
    passOn(printed);
    return 0;
}

// --sensors-conf: the configuration for the applesmc chip libsensors finds.
int printSensorsConf(const Options &options) {
    common::Catalog catalog;
    if (int status = loadCatalog(options, catalog); status != 0) return status;
    const char *hwmonClass = "/sys/class/hwmon";
    std::optional<ApplesmcChip> chip = findApplesmcChip(hwmonClass);
    if (!chip) return fail(std::string("no applesmc driver in ") + hwmonClass);
    const std::string text = formatSensorsConf(chip->temperatures, catalog);
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return 0;
    if (errno == EPIPE) return kOutputClosed;
    return fail(std::string("cannot write to standard output: ") + std::strerror(errno));
}

int run(const Options &options, StopSignals &stop) {
    if (options.sensorsConf) return printSensorsConf(options);
    if (options.format->writesFile)
        if (std::string refused = files::checkTextfile(options.outputFile); !refused.empty()) return fail(refused);

    common::Catalog catalog;
    if (int status = loadCatalog(options, catalog); status != 0) return status;

    common::Located bundlePath = common::locate(common::Resource::bundle, options.bundlePath);
    if (bundlePath.path.empty()) return fail(bundlePath.error + "; use --bundle PATH");
    SensorController::Loaded loaded = SensorController::load(bundlePath.path.string());
    if (!loaded.controller) return fail(loaded.error);
    passOn(loaded.printed);

    loaded.controller->configure(catalog, options.format->needsFanLimits);
    if (options.format->leavesOutSharedNames)
        for (const std::string &shared : loaded.controller->sharedNames())
            say(shared + ": their temperatures are left out of " + options.outputFile);
    return sampleUntilStopped(options, *loaded.controller, stop);
}

}  // namespace
}  // namespace orvex::monitor

int main(int argc, char **argv) {
    using namespace orvex::monitor;
    keepStandardDescriptorsOpen();
    std::vector<std::string_view> args(argv + 1, argv + argc);
    ParsedOptions parsed = parseOptions(args);
    if (!parsed.options) {
        std::fputs(orvex::common::wrongCommandLine("smc-monitor", parsed.error).c_str(), stderr);
        return kUsage;
    }
    if (parsed.options->help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (parsed.options->version) {
        std::printf("smc-monitor %s\n", SMC_MONITOR_VERSION);
        return 0;
    }
    // Before the runtime can start a thread: they all inherit the blocked signals.
    StopSignals stop;
    int status = run(*parsed.options, stop);  // the controller is released by now
    stop.finish();
    if (status == kOutputClosed) {
        // Quietly, as a program that had left SIGPIPE alone (the runtime ignores it).
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }
    return status;
}
