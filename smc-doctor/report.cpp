/*
 * Puts the facts into words and prints them in two forms. findingsOf turns them into an ordered
 * list of names and values, with one small helper for each value that needs wording, and
 * textReport and jsonReport both print that list followed by the explanations. Since the wording
 * is done before either runs, the two forms carry the same text and differ only in shape.
 */
#include "report.h"

#include <cstring>
#include <nlohmann/json.hpp>

namespace orvex::doctor {

namespace {

using W = DriverFacts::FanWrites;
using K = DriverFacts::KeyTable;

std::string orUnknown(const std::optional<std::string> &value) { return value ? *value : "unknown (not readable)"; }

// The vendor is added only when it was read, so a machine with neither shows a single "unknown"
// and not two.
std::string model(const MachineFacts &m) {
    std::string text = orUnknown(m.product);
    if (m.vendor) text += " (" + *m.vendor + ")";
    return text;
}

// The fan_control state is left out when the parameter did not read, rather than shown as off.
std::string modules(const MachineFacts &m) {
    std::string text = std::string("applesmc ") + (m.applesmcLoaded ? "loaded" : "not loaded") + ", macsmc_hwmon " +
                       (m.macsmcLoaded ? "loaded" : "not loaded");
    if (m.fanControlParameter) text += std::string(" (fan_control ") + (*m.fanControlParameter ? "on" : "off") + ")";
    return text;
}

std::string keyTable(const DriverFacts &d) {
    // Has no default branch, so a compiler that warns about unhandled enumerators points here when
    // one is added. The empty return below only serves values outside the enumeration.
    switch (d.keyTable) {
    case K::readable: return "readable";
    case K::needsRoot: return "needs root";
    case K::absent: return "none (this driver has no key table)";
    case K::fails: return "fails: " + d.keyTableError;
    }
    return {};
}

std::string fanWrites(const DriverFacts &d) {
    switch (d.fanWrites) {
    case W::possible: return "possible";
    case W::needsRoot: return "need root";
    case W::noFans: return "none (no fans)";
    case W::filesFail: return "impossible (the fan files fail)";
    case W::readOnly: return "impossible (the fan files are read-only)";
    case W::fanControlOff: return "impossible (fan_control is off)";
    case W::unknown: return "not known (the driver did not answer)";
    }
    return {};
}

std::string temperatures(const DriverFacts &d) {
    std::string text = std::to_string(d.temperatures);
    if (!d.dead.empty()) text += ", " + std::to_string(d.dead.size()) + " read as dead";
    return text;
}

// With 2 fans of which none reads because of EINVAL, this gives "2, 0 reading (Invalid argument)".
// No fans gives a plain "0".
std::string fans(const DriverFacts &d) {
    std::string text = std::to_string(d.fans);
    if (d.fans > 0) {
        text += ", " + std::to_string(d.fansReading) + " reading";
        // The jam is tested before the errno because it explains the missing readings better than
        // an error number does. When every fan reads, neither remark is added, even if another
        // file jammed.
        if (d.fansReading < d.fans && d.jammed)
            text += " (the driver did not answer)";
        else if (d.fansReading < d.fans && d.fanReadErrno != 0)
            text += std::string(" (") + std::strerror(d.fanReadErrno) + ")";
    }
    return text;
}

// Either sign is enough for "installed": the program in its folder or a unit systemctl knows. When
// systemctl gave no answer, the reason stands in place of the enabled and running states.
std::string service(const ServiceFacts &s) {
    const bool installed = s.programInstalled || (s.unit && s.unit->installed());
    std::string text = installed ? "installed" : "not installed";
    if (s.unit) {
        text += s.unit->enabled() ? ", enabled" : ", not enabled";
        text += s.unit->running() ? ", running" : ", not running";
    } else {
        text += " (" + s.unitProblem + ")";
    }
    return text;
}

std::string daemonStatus(const DaemonStatusFacts &s) {
    using Seen = DaemonStatusFacts::Seen;
    switch (s.seen) {
    case Seen::notRoot: return "not seen (its status file is root's alone)";
    case Seen::absent: return "none (no status file)";
    case Seen::unreadable: return "unreadable: " + s.error;
    // Holding 1 of 2 fans with one handed back reads "holding 1 of 2 fans, 1 handed back"; the
    // reasons are left to the fand-lost-control problem.
    case Seen::read:
        return "holding " + std::to_string(s.held) + " of " + std::to_string(s.fans) + " fans" +
               (s.lost.empty() ? "" : ", " + std::to_string(s.lost.size()) + " handed back");
    }
    return {};
}

// The order matters: method is read without a test, so a configuration that is present and not
// refused must have one.
std::string config(const ConfigFacts &c) {
    if (!c.present) return "none";
    if (!c.error.empty()) return "refused";
    return "method " + *c.method;
}

}  // namespace

// Lines for the driver appear only when one was found; otherwise a single "none found" takes their
// place, and the services follow in both cases.
std::vector<Finding> findingsOf(const Facts &facts) {
    const MachineFacts &m = facts.machine;
    std::vector<Finding> lines{{"model", model(m)},
                               {"kernel", orUnknown(m.kernelRelease)},
                               {"modules", modules(m)},
                               {"user", m.root ? "root" : "not root"}};
    if (const auto &d = facts.driver) {
        lines.insert(lines.end(), {{"driver folder", d->folder},
                                   {"layout", layoutName(d->layout)},
                                   {"keys", d->keyCount        ? std::to_string(*d->keyCount)
                                            : d->keyTableFiles ? "not counted (key_count did not read)"
                                                               : "not shown by this driver"},
                                   {"key table", keyTable(*d)},
                                   {"temperatures", temperatures(*d)},
                                   {"fans", fans(*d)},
                                   {"fan writes", fanWrites(*d)}});
        // Position 5 is right after "driver folder", which follows the four machine lines. Adding
        // or removing a line above it means changing this number.
        if (d->sensorFolder != d->folder) lines.insert(lines.begin() + 5, {"sensor folder", d->sensorFolder});
    } else {
        lines.push_back({"driver folder", "none found"});
    }
    lines.insert(lines.end(), {{"smc-fand", service(facts.fand)},
                               {"smc-fand status", daemonStatus(facts.status)},
                               {"smc-fand config", config(facts.config)},
                               {"smc-monitor", service(facts.monitor)}});
    return lines;
}

std::string textReport(const std::vector<Finding> &findings, const std::vector<Explanation> &problems) {
    std::string text;
    for (const auto &[name, value] : findings) text += name + ": " + value + "\n";
    text += "\n";
    // Notes count here too: with notes alone this line is missing, although the exit status is
    // still 0.
    if (problems.empty()) text += "no problems found\n";
    for (const Explanation &p : problems) {
        text += std::string(severityName(p.severity)) + " (" + p.id + "): " + p.what + "\n";
        text += "  cause: " + p.cause + "\n";
        text += "  fix: " + p.fix + "\n";
    }
    return text;
}

std::string jsonReport(const std::vector<Finding> &findings, const std::vector<Explanation> &problems) {
    nlohmann::ordered_json report;
    // Both members are created before they are filled, so a report without problems still has
    // "problems" as an empty array instead of lacking it.
    report["findings"] = nlohmann::ordered_json::object();
    // The names become keys, so they must differ from each other: a repeated name would overwrite
    // the earlier value here, while the text report would show both.
    for (const auto &[name, value] : findings) report["findings"][name] = value;
    report["problems"] = nlohmann::ordered_json::array();
    for (const Explanation &p : problems)
        report["problems"].push_back({{"id", p.id},
                                      {"severity", severityName(p.severity)},
                                      {"what", p.what},
                                      {"cause", p.cause},
                                      {"fix", p.fix}});
    // Text from files may hold bytes that are not UTF-8, on which dump would throw by default; the
    // replace handler puts U+FFFD in their place. The -1 keeps the object on one line.
    return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace orvex::doctor
