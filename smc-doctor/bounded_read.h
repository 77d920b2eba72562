// Reading a driver's file within a size and a time bound. A driver stuck in
// a transaction holds its reader in the read; the read then runs on a thread
// of its own that is left behind after the bound, and once one read has
// timed out every later one is refused at once (the driver is jammed), so
// the program never waits more than one bound for a driver.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace orvex::doctor {

struct ReadResult {
    enum class Outcome { ok, failed, timedOut };
    Outcome outcome = Outcome::failed;
    std::string text;  // ok: the file's text, at most the limit
    int error = 0;     // failed: the errno of the open or the read
    bool ok() const { return outcome == Outcome::ok; }
};

// How long one read of a driver's file may take, and how much of it is read.
inline constexpr std::chrono::milliseconds kReadBound{2000};
inline constexpr size_t kReadLimit = 4096;

class BoundedReader {
public:
    BoundedReader(std::chrono::milliseconds bound, size_t limit) : bound_(bound), limit_(limit) {}

    // Reads `path` from its start; a file longer than the limit is cut there.
    ReadResult read(const std::string &path);
    // The file whose read timed out, or "" while none has.
    const std::string &jammedAt() const { return jammedAt_; }

private:
    std::chrono::milliseconds bound_;
    size_t limit_;
    std::string jammedAt_;
};

// A file's first line, as shown: its text up to the newline, any other
// control character (outside text may hold them) shown as '?'.
std::string firstLine(const std::string &text);

}  // namespace orvex::doctor
