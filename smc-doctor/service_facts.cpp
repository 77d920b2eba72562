/*
 * Gathers what the doctor's report says of a service: its program and systemd unit, the daemon's
 * status file and its configuration file. Each gatherer returns its own facts struct, shares no
 * state with the others and may run in any order. A failure becomes an error text or a state
 * inside those facts, so one missing piece does not stop the rest.
 */
#include "service_facts.h"

#include <sys/stat.h>

#include <cerrno>

#include "config.h"
#include "regular_file.h"
#include "status_file.h"

namespace orvex::doctor {

namespace {

// As smc-fand itself reads it.
constexpr size_t kConfigSizeLimit = 1024 * 1024;

// Follows symbolic links, so a dangling link counts as absent, as does any other stat failure.
bool exists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

ServiceFacts gatherService(const Places &places, const char *program) {
    ServiceFacts facts;
    facts.program = program;
    facts.programInstalled = exists(places.at(std::string("/usr/bin/") + program));
    // Asked even when the program file is absent, since a unit can outlive its program or the
    // reverse.
    SystemctlAnswer answer = askSystemctl(places.systemctl, std::string(program) + ".service");
    facts.unit = answer.state;
    facts.unitProblem = answer.problem;
    return facts;
}

DaemonStatusFacts gatherDaemonStatus(const Places &places, bool root) {
    using Seen = DaemonStatusFacts::Seen;
    DaemonStatusFacts facts;
    const std::string path = places.at(kFandStatusPath);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // The daemon's folder is root's alone: a user cannot tell.
        facts.seen = errno == EACCES || (!root && errno != ENOENT) ? Seen::notRoot : Seen::absent;
        return facts;
    }
    files::FileContents contents = files::readRegularFile(path, fand::kStatusSizeLimit);
    if (!contents.error.empty()) {
        // Leaving off the first letter matches both "Permission" and "permission".
        facts.seen = contents.error.find("ermission") != std::string::npos ? Seen::notRoot : Seen::unreadable;
        facts.error = contents.error;
        return facts;
    }
    fand::ParsedStatus parsed = fand::parseStatus(contents.bytes);
    if (!parsed.status) {
        facts.seen = Seen::unreadable;
        facts.error = parsed.error;
        return facts;
    }
    facts.seen = Seen::read;
    for (const fand::FanStatus &fan : parsed.status->fans) {
        ++facts.fans;
        // A fan that is neither held nor handed back adds to the total alone, so held and lost
        // need not sum to fans.
        if (fan.state == fand::FanStatus::State::held) ++facts.held;
        if (fan.state == fand::FanStatus::State::handedBack)
            facts.lost.push_back("fan " + std::to_string(fan.index) + (fan.why.empty() ? "" : ": " + fan.why));
    }
    return facts;
}

ConfigFacts gatherConfig(const Places &places) {
    ConfigFacts facts;
    const std::string path = places.at(kFandConfigPath);
    // No file is not an error: present stays false and error stays empty.
    if (!exists(path)) return facts;
    facts.present = true;
    files::FileContents contents = files::readRegularFile(path, kConfigSizeLimit);
    if (!contents.error.empty()) {
        facts.error = std::string(kFandConfigPath) + ": " + contents.error;
        return facts;
    }
    fand::ParsedConfig parsed = fand::parseConfig(contents.bytes, kFandConfigPath);
    if (!parsed.plan) {
        facts.error = parsed.error;
        return facts;
    }
    facts.method = fand::methodName(parsed.plan->method);
    return facts;
}

}  // namespace orvex::doctor
