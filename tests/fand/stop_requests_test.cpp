// Stop and reload requests as the daemon takes them: a reload request ends
// a wait early without being a stop, several make one reload, and a stop
// sent with one is not missed behind it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "stop_requests.h"

using orvex::fand::StopRequests;

namespace {

using Clock = std::chrono::steady_clock;

// Sends `signals` to this thread, where StopRequests holds them blocked.
void send(std::initializer_list<int> signals) {
    for (int number : signals) ASSERT_EQ(raise(number), 0);
}

}  // namespace

TEST(StopRequests, ReloadRequestsEndAWaitAndAStopSentWithOneIsTaken) {
    const struct {
        const char *what;
        std::initializer_list<int> sent;
        bool stop, reload;
    } cases[] = {
        {"a reload", {SIGHUP}, false, true},
        {"two reloads", {SIGHUP, SIGHUP}, false, true},
        {"a reload and a stop", {SIGTERM, SIGHUP}, true, true},
        {"an interrupt", {SIGINT}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StopRequests requests;
        send(c.sent);
        const auto began = Clock::now();
        EXPECT_EQ(requests.waitFor(30), c.stop);
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
        EXPECT_EQ(requests.takeReload(), c.reload);
        EXPECT_FALSE(requests.takeReload());
        EXPECT_EQ(requests.requested(), c.stop);  // a stop stays asked for
    }
}
