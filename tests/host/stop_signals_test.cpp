// The stop thread, in a child process per case: the case asks for a stop
// with a real signal and then behaves as the run would at that moment.
#include "stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace orvex::monitor {
namespace {

using std::chrono::milliseconds;

// The child's own end, after the run cleaned up by itself.
constexpr int kEndedByItself = 3;
// The child's end had nothing ended it before: the case failed.
constexpr int kNotEnded = 7;
constexpr milliseconds kLongerThanAnyBound{5000};

[[noreturn]] void endByItself(StopSignals &stop) {
    stop.finish();
    _exit(kEndedByItself);
}

[[noreturn]] void stuck() {
    std::this_thread::sleep_for(kLongerThanAnyBound);
    _exit(kNotEnded);
}

struct Case {
    const char *name;
    int signal;
    void (*afterSignal)(StopSignals &);
    int status;
    const char *err;  // a pattern standard error must match
};

const Case kCases[] = {
    {"between samples the run ends by itself", SIGINT,
     [](StopSignals &stop) {
         if (stop.waitFor(10)) endByItself(stop);
         _exit(kNotEnded);
     },
     kEndedByItself, ""},
    {"a sample that finishes within the grace still ends by itself", SIGTERM,
     [](StopSignals &stop) {
         std::this_thread::sleep_for(StopSignals::kGrace / 5);
         if (stop.waitFor(0)) endByItself(stop);
         _exit(kNotEnded);
     },
     kEndedByItself, ""},
    {"a sample stuck in the device is ended with status 0", SIGTERM, [](StopSignals &) { stuck(); }, 0, ""},
    {"a write under way past the grace is let finish first", SIGINT,
     [](StopSignals &stop) {
         {
             StopSignals::Writing writing(stop);
             std::this_thread::sleep_for((StopSignals::kGrace + StopSignals::kLastWrite) / 2);
             std::fputs("written\n", stderr);
         }
         stuck();
     },
     0, "^written\n$"},
    {"a write stuck past the last moment does not hold the end up", SIGTERM,
     [](StopSignals &stop) {
         StopSignals::Writing writing(stop);
         stuck();
     },
     0, ""},
};

TEST(StopSignals, AStopEndsTheRunBySelfOrWithinTheBounds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                StopSignals stop;
                ::kill(::getpid(), c.signal);  // to the process, as kill(1) sends it
                c.afterSignal(stop);
            },
            ::testing::ExitedWithCode(c.status), c.err);
    }
}

}  // namespace
}  // namespace orvex::monitor
