/*
 * Reads a file on a detached thread while the caller waits for the result, at most for the bound.
 * The two share one PendingRead, whose lock guards the result and the finished flag. A timeout is
 * remembered in the reader, and later reads then return timedOut without starting a thread.
 */
#include "bounded_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace orvex::doctor {

namespace {

// Shared by the reading thread and its caller, so that a thread left behind
// after the bound still writes into memory it owns.
struct PendingRead {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    ReadResult result;
};

ReadResult readNow(const std::string &path, size_t limit) {
    ReadResult result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    std::string text(limit, '\0');
    size_t got = 0;
    while (got < limit) {
        // One read may give less than asked, so the loop goes on at offset got until the end of
        // the file or the limit.
        ssize_t n = ::pread(fd, text.data() + got, limit - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = errno;
            ::close(fd);
            return result;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    result.outcome = ReadResult::Outcome::ok;
    result.text = std::move(text);
    return result;
}

}  // namespace

ReadResult BoundedReader::read(const std::string &path) {
    ReadResult refused;
    if (!jammedAt_.empty()) {
        refused.outcome = ReadResult::Outcome::timedOut;
        return refused;
    }
    auto pending = std::make_shared<PendingRead>();
    // path and limit are copied and pending is shared, since the thread may outlive this call and
    // the reader.
    std::thread([pending, path, limit = limit_] {
        ReadResult result = readNow(path, limit);
        std::lock_guard<std::mutex> hold(pending->lock);
        pending->result = std::move(result);
        pending->finished = true;
        pending->done.notify_one();
    }).detach();
    std::unique_lock<std::mutex> hold(pending->lock);
    // The predicate covers a thread that finished before the wait began, and spurious wakeups.
    if (!pending->done.wait_for(hold, bound_, [&] { return pending->finished; })) {
        jammedAt_ = path;
        refused.outcome = ReadResult::Outcome::timedOut;
        return refused;
    }
    return pending->result;
}

std::string firstLine(const std::string &text) {
    std::string line = text.substr(0, text.find('\n'));
    // A tab becomes '?', while bytes from 0x80 up, such as UTF-8 text, pass unchanged.
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return line;
}

}  // namespace orvex::doctor
