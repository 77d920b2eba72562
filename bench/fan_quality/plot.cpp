/*
 * Turns a set of run records into one picture. Each record becomes a three-column text file (time,
 * hottest reading, mean fan speed), a script that plots those files is written beside them, and
 * gnuplot runs on it as a child process. The picture is first drawn in the work directory and
 * replaces the destination only after gnuplot has exited with 0. Errors are passed up as strings,
 * empty for success, and the first one ends the work.
 */
#include "plot.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "atomic_replace.h"
#include "regular_file.h"

extern char **environ;

namespace orvex::fanquality {

namespace {

constexpr double kPlotEvery = 1.0;  // s between plotted samples
constexpr int kGnuplotSeconds = 60;

std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string dataText(const RunRecord &record) {
    std::string out;
    // Rounded, not truncated, so that a quotient just under a whole number does not lose a sample:
    // with a step of 0.1 s, every tenth sample is plotted.
    const size_t every = static_cast<size_t>(std::lround(kPlotEvery / record.step));
    char line[128];
    for (size_t i = 0; i < record.time.size(); i += every) {
        double rpm = 0;
        for (const std::vector<double> &fan : record.fans) rpm += fan[i];
        rpm /= static_cast<double>(record.fans.size());
        std::snprintf(line, sizeof line, "%.1f %.2f %.0f\n", record.time[i], record.hottest[i], rpm);
        out += line;
    }
    return out;
}

// Runs gnuplot on `script`, waiting at most kGnuplotSeconds.
std::string runGnuplot(const std::string &script) {
    std::string path = script;
    // The argument array takes pointers to non-const characters, hence the copy of the script's
    // path above.
    char *argv[] = {const_cast<char *>("gnuplot"), path.data(), nullptr};
    pid_t pid = 0;
    // The spawn call returns its error number instead of setting errno, so the message is made
    // from the returned value.
    const int spawned = posix_spawnp(&pid, "gnuplot", nullptr, nullptr, argv, environ);
    if (spawned != 0) {
        return std::string("cannot run gnuplot: ") + std::strerror(spawned) +
               " (scripts/install-deps fan-quality installs gnuplot-nox)";
    }
    int status = 0;
    // 600 polls 0.1 s apart make up the 60 s; with WNOHANG the wait returns 0 at once while
    // gnuplot is still running.
    for (int tenths = 0; tenths < kGnuplotSeconds * 10; ++tenths) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
            return "gnuplot failed on " + script;
        }
        if (done < 0 && errno != EINTR) return std::string("waiting for gnuplot: ") + std::strerror(errno);
        usleep(100000);
    }
    kill(pid, SIGKILL);
    // The killed child still has to be reaped, or it would stay behind as a zombie.
    waitpid(pid, &status, 0);
    return "gnuplot took longer than 60 s on " + script;
}

}  // namespace

std::string plotTrace(const std::string &title, const std::vector<PlotLine> &lines, const std::string &work,
                      const std::string &png) {
    const std::string stem = work + "/" + title;
    std::string temperature = "plot ", speed = "plot ";
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string data = stem + "-" + std::to_string(n) + ".dat";
        if (std::string error = files::replaceFile(data, dataText(*lines[n].record)); !error.empty()) return error;
        // All lines of a graph belong to one plot command, so commas join them and only the last
        // ends the command with a newline.
        const std::string separator = n + 1 < lines.size() ? ", " : "\n";
        temperature += quoted(data) + " using 1:2 with lines title " + quoted(lines[n].policy) + separator;
        speed += quoted(data) + " using 1:3 with lines notitle" + separator;
    }
    const std::string picture = stem + ".png";
    // With noenhanced, an underscore or caret in a title is drawn as it is, not as markup. Both
    // graphs share the same fixed margins, so their time axes line up, and the space right of 0.52
    // is left for the key, which only the temperature graph fills.
    const std::string script =
        "set terminal pngcairo size 1800,900 noenhanced\n"
        "set output " +
        quoted(picture) +
        "\n"
        "set multiplot layout 2,1 title " +
        quoted(title) +
        "\n"
        "set key outside right top\nset grid\nset xlabel \"s\"\n"
        "set lmargin at screen 0.05\nset rmargin at screen 0.52\n"
        "set ylabel \"hottest sensor, °C\"\n" +
        temperature + "set ylabel \"fans' mean actual speed, rpm\"\n" + speed + "unset multiplot\n";
    const std::string scriptPath = stem + ".gp";
    if (std::string error = files::replaceFile(scriptPath, script); !error.empty()) return error;
    if (std::string error = runGnuplot(scriptPath); !error.empty()) return error;
    const files::FileContents drawn = files::readRegularFile(picture, 64 << 20);
    if (!drawn.error.empty()) return picture + ": " + drawn.error;
    return files::replaceFile(png, drawn.bytes);
}

}  // namespace orvex::fanquality
