// A stand-in for the service manager's notification socket: a datagram
// socket in the test's folder for NOTIFY_SOCKET, and the messages the
// daemon sent to it, each with the time it came.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvex::fand::test {

class NotifySocket {
public:
    explicit NotifySocket(const std::filesystem::path &path);
    ~NotifySocket();
    NotifySocket(const NotifySocket &) = delete;
    NotifySocket &operator=(const NotifySocket &) = delete;

    bool valid() const { return fd_ >= 0; }
    const std::filesystem::path &path() const { return path_; }

    struct Message {
        std::string text;  // as sent, such as "WATCHDOG=1" or "STATUS=..."
        std::chrono::steady_clock::time_point came;
    };
    // The messages that come within `bound` (waiting up to 100 ms at a time).
    std::vector<Message> receiveFor(std::chrono::milliseconds bound) const;
    // Receives until a message for which `done` holds has come, or `bound`
    // has passed; every message received, in order, into `received`.
    bool receiveUntil(const std::function<bool(const std::string &)> &done, std::chrono::milliseconds bound,
                      std::vector<std::string> &received) const;

    // The time each WATCHDOG=1 comes until `end`.
    std::vector<std::chrono::steady_clock::time_point> pingsUntil(std::chrono::steady_clock::time_point end) const;
    // Drops what has come so far.
    void drain() const;

private:
    std::optional<Message> receiveOne(std::chrono::steady_clock::time_point end) const;

    std::filesystem::path path_;
    int fd_ = -1;
};

}  // namespace orvex::fand::test
