// For tests that talk to servers they start on the loopback: a free port to
// give one, and a bounded HTTP GET through libcurl.
#pragma once

#include <chrono>
#include <string>

namespace orvex::monitor::test {

struct HttpResponse {
    long status = 0;  // the HTTP status; 0 when no answer came
    std::string body;
    std::string error;  // why no answer came, else empty
};

// GETs `url`, giving up after `bound` in all (connecting included).
HttpResponse httpGet(const std::string &url, std::chrono::milliseconds bound);

// `text` percent-encoded for a URL's query string.
std::string urlEncoded(const std::string &text);

// A TCP port on 127.0.0.1 that was free a moment ago: bound with port 0,
// read back and closed, for a server to be told.
int freeLoopbackPort();

}  // namespace orvex::monitor::test
