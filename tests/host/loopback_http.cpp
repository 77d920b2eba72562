/*
 * Gives tests a bounded HTTP GET, query encoding and a port to hand to a server. httpGet reports
 * failures in its result, so a test can try again while a server starts, whereas the other two
 * throw.
 */
#include "loopback_http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace orvex::monitor::test {
namespace {

// libcurl may call this several times for one body, so it appends; returning any other number than
// it was given would abort the transfer.
size_t append(char *data, size_t size, size_t count, void *body) {
    static_cast<std::string *>(body)->append(data, size * count);
    return size * count;
}

struct EasyDeleter {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

HttpResponse httpGet(const std::string &url, std::chrono::milliseconds bound) {
    HttpResponse response;
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) {
        response.error = "curl_easy_init failed";
        return response;
    }
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    // libcurl takes 0 as no limit at all, so the bound must be at least 1 ms.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(bound.count()));
    // Keeps libcurl from using signals for its timeouts, which could disturb a test's threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");  // the loopback, whatever the environment says
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &response.body);
    // An HTTP error such as 404 still counts as an answer: it leaves error empty and shows in
    // status.
    if (CURLcode code = curl_easy_perform(curl.get()); code != CURLE_OK) {
        response.error = curl_easy_strerror(code);
        return response;
    }
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

std::string urlEncoded(const std::string &text) {
    // For empty text libcurl measures the string itself, which works as data() ends in a NUL.
    std::unique_ptr<char, decltype(&curl_free)> escaped(
        curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())), curl_free);
    if (!escaped) throw std::runtime_error("curl_easy_escape failed");
    return escaped.get();
}

int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    // Saved first, since close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (!bound) throw std::runtime_error(std::string("binding a loopback port: ") + std::strerror(error));
    return ntohs(address.sin_port);
}

}  // namespace orvex::monitor::test
