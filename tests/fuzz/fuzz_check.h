// A fuzz target's property check: on failure names the broken property on
// standard error and aborts, which libFuzzer records as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

// Nothing below a space but the newline, and no DEL: text fit for one
// terminal line per line.
inline bool noControls(const std::string &text) {
    for (char c : text)
        if ((c >= 0 && c < 0x20 && c != '\n') || c == 0x7f) return false;
    return true;
}
