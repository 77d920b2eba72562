/*
 * Points the code under test at a profile and a trace file in the scratch folder through
 * environment variables, and reads the trace back as named fields. A test writes a profile, makes
 * its calls, then asks for the trace lines or a summary of them.
 */
#include "stand_in_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace orvex::test {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string> &value) : name_(std::move(name)) {
    // Copied before the change, since setenv may invalidate the pointer from getenv.
    if (const char *old = std::getenv(name_.c_str())) old_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// A variable that was unset before is removed again, not left empty.
ScopedEnv::~ScopedEnv() {
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

namespace {

// Splits "a=1 key="FS! " b=2" into fields; a quoted value may hold blanks.
TraceLine parseTraceLine(const std::string &line) {
    TraceLine fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t eq = line.find('=', i);
        // What remains without an equals sign is ignored.
        if (eq == std::string::npos) break;
        std::string name = line.substr(i, eq - i);
        std::string value;
        i = eq + 1;
        if (i < line.size() && line[i] == '"') {
            size_t close = line.find('"', i + 1);
            // Blanks inside the quotes are kept: key="FS! " gives the four characters FS! and a
            // blank.
            value = line.substr(i + 1, close - i - 1);
            i = close + 1;
        } else {
            size_t end = line.find(' ', i);
            if (end == std::string::npos) end = line.size();
            value = line.substr(i, end - i);
            i = end;
        }
        fields[name] = value;
    }
    return fields;
}

}  // namespace

// The variables are built from profile_ and trace_, so both paths must be initialised first.
StandInTest::StandInTest()
    : profile_(dir_ / "machine.txt"),
      trace_(dir_ / "trace.log"),
      device_("SMC_DEVICE", "emulator:" + profile_.string()),
      traceEnv_("SMC_TRACE", trace_.string()) {}

void StandInTest::useProfile(const std::string &text) { writeFile(profile_, text); }

std::vector<TraceLine> StandInTest::trace(const std::string &op) const {
    std::vector<TraceLine> lines;
    std::istringstream in(readFile(trace_));
    for (std::string line; std::getline(in, line);) {
        TraceLine fields = parseTraceLine(line);
        // An empty `op` takes each line; otherwise a line without that field counts as having an
        // empty one and is dropped.
        if (op.empty() || fields["op"] == op) lines.push_back(std::move(fields));
    }
    return lines;
}

std::vector<std::string> StandInTest::callSummary() const {
    std::vector<std::string> words;
    // at() throws if a call lacks either field, instead of giving a half-empty word.
    for (auto &call : calls()) words.push_back(call.at("cmd") + ":" + call.at("key"));
    return words;
}

// A trace that doesn't exist yet is no error here.
void StandInTest::clearTrace() const { std::filesystem::remove(trace_); }

}  // namespace orvex::test
