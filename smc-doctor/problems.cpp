/*
 * Judges the gathered facts by a table of rules, each a function that returns an explanation or
 * nothing. explain runs them in table order and keeps what they return. The rules read only the
 * facts and share no state, so none depends on another having run; where two could speak of the
 * same trouble, their own conditions keep them apart. Facts that could not be gathered mostly
 * silence a rule, and the rules where they do not say so.
 */
#include "problems.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>

#include "bounded_read.h"
#include "build_date.h"

namespace orvex::doctor {

namespace {

using Found = std::optional<Explanation>;
using W = DriverFacts::FanWrites;
using K = DriverFacts::KeyTable;

// The T2 MacBook Airs whose SMC takes no MMIO write on kernels before the fix.
constexpr const char *kMmioFaultModels[] = {"MacBookAir8,1", "MacBookAir8,2", "MacBookAir9,1"};

Explanation problem(const char *id, std::string what, std::string cause, std::string fix) {
    return {id, Severity::problem, std::move(what), std::move(cause), std::move(fix)};
}
Explanation note(const char *id, std::string what, std::string cause, std::string fix) {
    return {id, Severity::note, std::move(what), std::move(cause), std::move(fix)};
}

// Looks at jammedAt alone and not at the driver facts, so a jam is reported even when it left no
// driver facts behind.
Found driverJammed(const Facts &f) {
    if (f.jammedAt.empty()) return {};
    // The bound is counted in milliseconds and shown in whole seconds: 2500 would read as 2 s.
    return problem(
        "driver-jammed",
        "reading " + f.jammedAt + " did not come back within " + std::to_string(kReadBound.count() / 1000) + " s",
        "the SMC or its driver is stuck in a transaction; every program reading it waits too",
        "reload the driver (sudo modprobe -r applesmc && sudo modprobe applesmc); if it stays stuck, shut "
        "the machine down fully and start it again");
}

// Speaks only when a vendor was read and is not Apple's. A found driver or a jammed read proves
// there is an SMC to talk to, whatever the vendor says.
Found notAMac(const Facts &f) {
    if (f.driver || !f.jammedAt.empty() || !f.machine.vendor || f.machine.isMac()) return {};
    return problem("not-a-mac", "this machine is not a Mac (its board vendor is \"" + *f.machine.vendor + "\")",
                   "the System Management Controller these programs read is part of Intel Macs only",
                   "nothing to do here: there is no SMC on this machine");
}

// The counterpart of notAMac: its vendor test is the exact opposite, so at most one of the two
// appears. A machine whose vendor did not read lands here, since it may well be a Mac.
Found noDriver(const Facts &f) {
    if (f.driver || !f.jammedAt.empty() || (f.machine.vendor && !f.machine.isMac())) return {};
    // One loaded module is enough to change the cause from "not loaded" to "loaded, but its files
    // are not where they are looked for".
    const bool loaded = f.machine.applesmcLoaded || f.machine.macsmcLoaded;
    return problem("no-driver", "no SMC driver's files were found",
                   loaded ? "the driver is loaded but none of its files are in /sys/devices/platform/applesmc.768, "
                            "/sys/bus/acpi/devices/APP0001:00 or a /sys/class/hwmon entry named applesmc or "
                            "macsmc_hwmon"
                          : "neither applesmc nor macsmc_hwmon is loaded",
                   "load the driver: sudo modprobe applesmc, and add applesmc to /etc/modules to load it at every "
                   "boot; a T2 Mac (the 2018 to 2020 models) needs a kernel with the T2 patch set, as the "
                   "distributions' kernels for T2 Macs carry it");
}

// EINVAL is what tells a value the driver cannot decode from other failures: fan files failing
// with EIO give nothing here. The T2 patch set and macsmc layouts are left out because the cause
// given, a driver that knows only 2-byte values, is not theirs.
Found mainlineOnT2(const Facts &f) {
    if (!f.driver || f.driver->fanWrites != W::filesFail || f.driver->fanReadErrno != EINVAL ||
        f.driver->layout == Layout::t2PatchSet || f.driver->layout == Layout::macsmc)
        return {};
    return problem("mainline-on-t2", "every fan file fails: the driver cannot decode this machine's fan values",
                   "this is a T2 Mac, which keeps its fan speeds as 4-byte floats; the mainline applesmc driver "
                   "decodes only the older 2-byte values, so every fanN_ file fails",
                   "run a kernel with the T2 patch set, as the distributions' kernels for T2 Macs carry it; until "
                   "then the fans show only in the key table, as root (sudo smc -l)");
}

// Rests on the verdict in fanWrites, not on the parameter in the machine facts, so the two cannot
// disagree within this rule.
Found fanControlOff(const Facts &f) {
    if (!f.driver || f.driver->layout != Layout::macsmc || f.driver->fanWrites != W::fanControlOff) return {};
    return problem("fan-control-off", "macsmc_hwmon does not take fan targets: its fan_control parameter is off",
                   "macsmc_hwmon makes fanN_target writable only when its module parameter fan_control was on "
                   "when it loaded",
                   "turn it on at boot: add macsmc_hwmon.fan_control=1 to the kernel command line "
                   "(GRUB_CMDLINE_LINUX in /etc/default/grub, then sudo update-grub), or the line \"options "
                   "macsmc_hwmon fan_control=1\" to /etc/modprobe.d/macsmc_hwmon.conf; then reboot");
}

// Comparing whole optionals lets a configuration without a method pass as "not minimum", with no
// separate test for an empty one.
Found minimumOnTargetsOnly(const Facts &f) {
    if (!f.driver || f.driver->layout != Layout::macsmc || f.config.method != std::optional<std::string>("minimum"))
        return {};
    return problem("minimum-on-targets-only", "fand.toml uses method \"minimum\", which this driver cannot do",
                   "macsmc_hwmon sets only fan targets: a fan's minimum cannot be written, so smc-fand with "
                   "method \"minimum\" ends with status 2",
                   "set method = \"target\" in /etc/orvex-smc/fand.toml, then sudo systemctl restart smc-fand");
}

// Three things must hold together: a layout that can carry the T2 writes, one of the listed
// models, and a kernel not known to be new enough. The model is compared whole, so "MacBookAir9,1"
// matches and "MacBookAir10,1" does not.
Found mmioWrites(const Facts &f) {
    const MachineFacts &m = f.machine;
    if (!f.driver || !m.product || (f.driver->layout != Layout::t2PatchSet && f.driver->layout != Layout::macsmc))
        return {};
    if (std::find(std::begin(kMmioFaultModels), std::end(kMmioFaultModels), *m.product) == std::end(kMmioFaultModels))
        return {};
    // An unknown build month does not silence the rule: the problem is still reported, with a
    // remark that the date is not known. A known month compares as a plain number, so 202603 is
    // reported and 202604 is not.
    std::optional<int> built = m.kernelVersion ? buildMonth(*m.kernelVersion) : std::nullopt;
    if (built && *built >= kMmioWriteFixMonth) return {};
    return problem("t2-air-writes",
                   "fan writes on this " + *m.product + " fail with EIO on kernels built before April 2026" +
                       (built ? "" : " (this kernel's build date is not known)"),
                   "the T2 patch set's SMC writes through MMIO failed on the T2 MacBook Airs (SMC error 0x87, "
                   "\"write_smc_mmio(11 F0Md) failed: 135\" in the kernel log) until its fix of April 2026",
                   "run a T2 kernel built in April 2026 or later; reading works meanwhile");
}

// Reports only what root would change. A key table that is absent or fails, or fan files that are
// read-only, would stay so under sudo and do not count here.
Found notRoot(const Facts &f) {
    if (!f.driver || f.machine.root) return {};
    const bool table = f.driver->keyTable == K::needsRoot, writes = f.driver->fanWrites == W::needsRoot;
    if (!table && !writes) return {};
    // Built from the two flags so the sentence names just what is held back: both, the key table
    // alone, or fan writes alone. The verb is part of each choice because it changes with the
    // subject.
    std::string needs = table && writes ? "the key table and fan writes need"
                        : table         ? "the key table needs"
                                        : "fan writes need";
    return problem("not-root", "not root: " + needs + " root",
                   "selecting a key (key_at_index) and writing the fan files are root's alone",
                   "run as root: sudo smc-doctor, sudo smc -l; smc-fand runs as root from its unit");
}

// A note, so it leaves the exit status at 0. It needs a configuration to be present, since only
// someone who wrote one could be puzzled by the new file names.
Found renamedFiles(const Facts &f) {
    if (!f.driver || f.driver->layout != Layout::hwmon73 || !f.config.present) return {};
    return note("renamed-files", "the 7.3 driver renamed fanN_output to fanN_target and fanN_manual to pwmN_enable",
                "its fan and temperature files moved to hwmon/hwmonN/ of the device; a configuration written for "
                "the older file names names SMC keys, which these programs find in either layout",
                "nothing to do");
}

// One note covers all the dead sensors, each with its reading, as in "TC0P (-127 °C), TG0D (0
// °C)".
Found deadSensors(const Facts &f) {
    if (!f.driver || f.driver->dead.empty()) return {};
    std::string list;
    for (const DeadSensor &dead : f.driver->dead)
        list += (list.empty() ? "" : ", ") + dead.key + " (" + dead.reading + ")";
    return note("dead-sensors", std::to_string(f.driver->dead.size()) + " sensors read as dead: " + list,
                "the SMC has these keys but no sensor behind them on this model: -127 °C and 0 are its readings "
                "for none",
                "nothing to do; choose other sensors for a fan in fand.toml");
}

// The parser's message goes into the text as it is, because the fix tells the user to mend the
// line it names.
Found configRefused(const Facts &f) {
    if (f.config.error.empty()) return {};
    return problem("config-refused", "smc-fand's configuration is refused: " + f.config.error,
                   "smc-fand stops at start-up with a configuration it cannot read",
                   "mend the line named, then sudo systemctl restart smc-fand");
}

// Silent when systemctl gave no answer, and when the unit is not enabled: a daemon nobody asked to
// start is not a fault.
Found daemonNotRunning(const Facts &f) {
    const std::optional<UnitState> &unit = f.fand.unit;
    if (!unit || !unit->enabled() || unit->running()) return {};
    return problem("fand-not-running", "smc-fand is enabled but not running (" + unit->active + ")",
                   "it stopped or failed to start, and the SMC drives the fans on its own",
                   "sudo journalctl -b -u smc-fand says why; mend that, then sudo systemctl restart smc-fand");
}

// The list of lost fans counts only when the status file was read; in the other states there is
// nothing to conclude from it being empty or not. Entries are joined with semicolons because each
// already holds a reason in words.
Found daemonLostControl(const Facts &f) {
    if (f.status.seen != DaemonStatusFacts::Seen::read || f.status.lost.empty()) return {};
    std::string list;
    for (const std::string &fan : f.status.lost) list += (list.empty() ? "" : "; ") + fan;
    return problem("fand-lost-control", "smc-fand has handed back fans it should hold: " + list,
                   "a fan did not keep the speed held (the SMC or another program set it), or its readings failed, "
                   "so the daemon gave it back to the SMC",
                   "stop any other program that writes the fans; sudo smc-fand --status and sudo journalctl -u "
                   "smc-fand show when it happened; then sudo systemctl restart smc-fand");
}

// The order here is the order of the report. The rules that return notes stand last, so problems
// come first without any sorting; a new rule does nothing until it is listed here.
constexpr Found (*kProblems[])(const Facts &) = {
    driverJammed, notAMac,       noDriver,         mainlineOnT2,      fanControlOff, minimumOnTargetsOnly, mmioWrites,
    notRoot,      configRefused, daemonNotRunning, daemonLostControl, renamedFiles,  deadSensors,
};

}  // namespace

const char *severityName(Severity severity) { return severity == Severity::problem ? "problem" : "note"; }

// An empty result means that no rule applied, neither problem nor note. main walks this list for
// its exit status, so the severity a rule chooses decides between 0 and 1.
std::vector<Explanation> explain(const Facts &facts) {
    std::vector<Explanation> found;
    for (auto rule : kProblems)
        if (Found explanation = rule(facts)) found.push_back(std::move(*explanation));
    return found;
}

}  // namespace orvex::doctor
