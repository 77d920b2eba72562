/*
 * Runs the driver's program as a child process, waits until its files show at the mount point, and
 * ends it on destruction. The constructor reports an absent FUSE or a broken child through state_
 * and reason_, which callers check before they use the files. The destructor goes by pid_, which
 * is cleared once the child has been reaped. The counters and removal commands are reads and
 * writes of control files under the mount point, so they need a mount that serves.
 */
#include "fake_mount.h"

#include "text_file.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace orvex::test {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
// A file in the device's folder under every driver and layout (sysfs's own),
// there once the mount serves.
constexpr const char *kReadyFile = "uevent";
constexpr auto kStopTimeout = std::chrono::seconds(10);
constexpr int kMountFailed = 4;  // fuse_main's exit status when fuse_mount failed

bool isThere(const std::filesystem::path &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Where libfuse looks for fusermount3: its install folder, then PATH.
bool fusermountIsThere() {
    std::string dirs = "/usr/bin:/bin";
    // With PATH=/opt/bin the search runs over "/usr/bin:/bin:/opt/bin".
    if (const char *path = std::getenv("PATH")) dirs += std::string(":") + path;
    std::istringstream in(dirs);
    for (std::string dir; std::getline(in, dir, ':');)
        if (!dir.empty() && access((std::filesystem::path(dir) / "fusermount3").c_str(), X_OK) == 0) return true;
    return false;
}

}  // namespace

std::string fuseAbsence() {
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return std::string("/dev/fuse is missing or not usable by this user: ") + std::strerror(errno);
    if (!fusermountIsThere()) return "no fusermount3";
    return "";
}

FakeMount::State stateOfExitedFake(int code, const std::string &log) {
    // The log is searched for this process's own text for EPERM. Code 4 with "Operation not
    // permitted" in the log gives unavailable; the same text with code 1, or code 4 with another
    // error, gives failed.
    bool refused = log.find(std::strerror(EPERM)) != std::string::npos;
    return code == kMountFailed && refused ? FakeMount::State::unavailable : FakeMount::State::failed;
}

FakeMount::FakeMount(const std::filesystem::path &profile, const std::filesystem::path &mountpoint,
                     const std::vector<std::string> &options, Driver driver)
    : mountpoint_(mountpoint) {
    const char *program = driver == Driver::kernel ? APPLESMC_KERNEL_PATH : APPLESMC_FAKE_PATH;
    std::string name = std::filesystem::path(program).filename();
    if (std::string absent = fuseAbsence(); !absent.empty()) {
        state_ = State::unavailable;
        reason_ = absent;
        return;
    }
    std::filesystem::create_directories(mountpoint_);
    // Beside the mount point, as a file inside it would be covered by the mount.
    std::filesystem::path log = mountpoint_.string() + ".log";
    std::vector<std::string> args = {program};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(profile.string());
    args.push_back(mountpoint_.string());

    pid_ = fork();
    if (pid_ == 0) {
        // The child's stderr becomes the text of reason_. Leaving through _exit keeps the child
        // from running the test program's exit handlers or flushing its copied buffers.
        if (!freopen(log.c_str(), "w", stderr)) _exit(70);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(71);
    }
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (isThere(mountpoint_ / kReadyFile)) {
            state_ = State::mounted;
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is reaped, so its pid may be reused: the destructor must not signal it.
            pid_ = -1;
            int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::string written = readFile(log);
            state_ = stateOfExitedFake(code, written);
            reason_ = name + " exited with " + std::to_string(code) + ": " + written;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // state_ still has its initial value, failed, and pid_ stays set so that the destructor stops
    // the child.
    reason_ = name + " did not mount within the time allowed: " + readFile(log);
}

FakeMount::~FakeMount() {
    // Also keeps -1 from kill, which would take it as every process this user may signal.
    if (pid_ > 0) {
        // The fake unmounts on SIGTERM; one that does not end in time is killed.
        kill(pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
        int status = 0;
        // 0 means the child is still running; any other result ends the wait.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Should the mount have outlived the fake, detach it.
    if (state_ == State::mounted && isThere(mountpoint_ / kReadyFile)) umount2(mountpoint_.c_str(), MNT_DETACH);
}

// Each line holds an operation, a file and a count: "write key_at_index 3" becomes {"write
// key_at_index", 3}. Parsing stops at the first line that does not fit, and an empty text gives an
// empty map.
std::map<std::string, unsigned> FakeMount::ops() const {
    std::map<std::string, unsigned> counts;
    std::istringstream in(readFile(mountpoint_ / ".ops"));
    std::string op, file;
    unsigned count;
    while (in >> op >> file >> count) counts[op + " " + file] = count;
    return counts;
}

unsigned FakeMount::selections() const {
    auto counts = ops();
    auto it = counts.find("write key_at_index");
    return it == counts.end() ? 0 : it->second;
}

void FakeMount::resetOps() const { writeFile(mountpoint_ / ".ops", "reset\n"); }

}  // namespace orvex::test

namespace orvex::test {

// The first line with this name decides, whatever its operation; a file without a line counts as
// 0.
unsigned FakeMount::opens(const std::string &file) const {
    std::istringstream in(readFile(mountpoint_ / ".opens"));
    std::string op, name;
    unsigned count;
    while (in >> op >> name >> count)
        if (name == file) return count;
    return 0;
}

void FakeMount::removal(const std::string &command) const { writeFile(mountpoint_ / ".removal", command + "\n"); }

}  // namespace orvex::test
