/*
 * Binds a datagram socket at a path and hands out what is sent there. The receiving methods, apart
 * from drain, are loops around receiveOne, which does the waiting and stamps the time. A message
 * is taken off the socket by whichever method receives it, so one that is passed over is not seen
 * by a later call.
 */
#include "notify_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace orvex::fand::test {

// A failure does not throw: fd_ stays or becomes -1 and valid() tells. The bind also fails when
// something already exists at the path.
NotifySocket::NotifySocket(const std::filesystem::path &path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

NotifySocket::~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
}

// The time is checked before each wait, so the return can be up to 100 ms after `end`, and a
// message still queued by then is left there. A poll that times out or is interrupted just goes
// round again.
std::optional<NotifySocket::Message> NotifySocket::receiveOne(std::chrono::steady_clock::time_point end) const {
    while (std::chrono::steady_clock::now() < end) {
        pollfd wait{fd_, POLLIN, 0};
        if (::poll(&wait, 1, 100) != 1) continue;
        char text[4096];
        const ssize_t n = ::recv(fd_, text, sizeof text, 0);
        if (n > 0) return Message{std::string(text, static_cast<size_t>(n)), std::chrono::steady_clock::now()};
    }
    return std::nullopt;
}

std::vector<NotifySocket::Message> NotifySocket::receiveFor(std::chrono::milliseconds bound) const {
    std::vector<Message> messages;
    // The end is fixed once, so a steady stream of messages cannot extend the wait.
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::optional<Message> message = receiveOne(end)) messages.push_back(*message);
    return messages;
}

bool NotifySocket::receiveUntil(const std::function<bool(const std::string &)> &done, std::chrono::milliseconds bound,
                                std::vector<std::string> &received) const {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::optional<Message> message = receiveOne(end)) {
        // Stored before the test, so the message that ends the wait is in the list too. Earlier
        // contents of `received` are kept.
        received.push_back(message->text);
        if (done(message->text)) return true;
    }
    return false;
}

// Searches within the text, since one message can carry other lines beside the ping. Messages
// without a ping are received and dropped.
std::vector<std::chrono::steady_clock::time_point> NotifySocket::pingsUntil(
    std::chrono::steady_clock::time_point end) const {
    std::vector<std::chrono::steady_clock::time_point> pings;
    while (std::optional<Message> message = receiveOne(end))
        if (message->text.find("WATCHDOG=1") != std::string::npos) pings.push_back(message->came);
    return pings;
}

void NotifySocket::drain() const {
    char text[4096];
    // MSG_DONTWAIT makes recv return -1 on an empty socket, which ends the loop instead of
    // blocking.
    while (::recv(fd_, text, sizeof text, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace orvex::fand::test
