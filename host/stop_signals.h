// SIGINT and SIGTERM for the monitor. They are blocked in every thread but
// one, which takes them and asks the run to end. Between samples the run
// ends by itself; when it has not ended within a short grace (a sample is
// stuck in the device), that thread ends the process with status 0, but
// not while an output write is under way: a sample on standard output is
// never cut and a textfile write leaves no temporary file.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvex::monitor {

class StopSignals {
public:
    // How long after the signal the run may take to end by itself.
    static constexpr std::chrono::milliseconds kGrace{250};
    // How long after the signal an output write may still finish; a write
    // stuck longer than that does not hold the end up.
    static constexpr std::chrono::milliseconds kLastWrite{800};

    // Blocks SIGINT and SIGTERM in the calling thread, and so in every thread
    // it starts later, then starts the thread that takes them. Create it
    // before anything else starts threads.
    StopSignals();
    ~StopSignals();  // finish()
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // Whether a stop was asked for.
    bool requested();
    // Waits up to `seconds` for a stop request; true when there is one.
    bool waitFor(double seconds);
    // The run is over and cleans up by itself: from now on the process is
    // never ended from here. Joins the thread.
    void finish();

    // While one lives, an output write is under way.
    class Writing {
    public:
        explicit Writing(StopSignals &stop);
        ~Writing();
        Writing(const Writing &) = delete;
        Writing &operator=(const Writing &) = delete;

    private:
        StopSignals &stop_;
    };

private:
    void watch();

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false, writing_ = false, finished_ = false;
    std::thread watcher_;
};

}  // namespace orvex::monitor
