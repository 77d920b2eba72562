// Collects what anything in the process writes to standard output and
// standard error while it lives, through stdio or the descriptors alike:
// the runtime's log lines while a bundle is loaded, and
// the access layer's messages while the controller opens the SMC. The
// monitor then shows its own one line in their place, or passes them on.
#pragma once

#include <string>

namespace orvex::common {

class CapturedOutput {
public:
    // Flushes stdio and points descriptors 1 and 2, those that are open, at
    // one anonymous file. Should that fail, nothing is captured and the
    // output stays where it was.
    CapturedOutput();
    ~CapturedOutput();  // release(), the text dropped
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;

    // Flushes stdio, restores both descriptors and returns what was written,
    // in the order it was written; later calls return an empty string.
    std::string release();

private:
    int file_ = -1;
    int saved_[2] = {-1, -1};  // the standard output and error it replaced
};

}  // namespace orvex::common
