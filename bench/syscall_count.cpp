/*
 * Counts what key reads cost by running this same program again as a child under strace. Two
 * children are compared, alike except that one makes an extra pass over the keys, so the cost of
 * starting, opening and closing cancels out. The child enters through runSyscallProbe(), which has
 * to be called before the program's normal work. The cost of opening is measured with the same
 * child but without strace, from the operation counts the FUSE fake keeps.
 */
#include "syscall_count.h"

#include "applesmc_bench.h"
#include "code_text.h"
#include "fake_mount.h"
#include "machines.h"
#include "profile_file.h"
#include "smc.h"
#include "switch_user.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace orvex::bench {

namespace {

constexpr const char *kProbe = "--syscall-probe";

// The readings a host takes: the laptop's temperature and fan keys.
std::vector<std::string> readingKeys() {
    // Parent and child both build the list from this profile, so the number the parent divides by
    // matches the number of keys the child reads.
    platform::Profile p;
    std::string error;
    platform::loadProfile(SMC_PROFILE_DIR "/macbookpro-2fan.txt", p, error);
    std::vector<std::string> keys;
    for (const auto &k : p.keys) {
        std::string name = smc::escapeCode(k.code);
        if (name[0] == 'T' || name[0] == 'F') keys.push_back(name);
    }
    return keys;
}

// Child: [--syscall-probe DIR ROOT(0|1) WARM(0|1) MEASURED(0|1)]
int probe(const std::string &dir, bool root, bool warm, bool measured) {
    // No supplementary group of root's is kept: the count is that of a user's.
    if (!root && !test::switchUser(test::kNobody).empty()) return 2;
    // Any switch of user has happened by now, so the connection is opened and used with that
    // user's rights.
    setenv("SMC_DEVICE", ("sysfs:" + dir).c_str(), 1);
    io_connect_t h = 0;
    if (SMCOpen(&h) != 0) return 3;
    SMCValue v;
    // The list is built even when no pass is asked for, so its own syscalls appear in both
    // children and cancel out.
    std::vector<std::string> keys = readingKeys();
    // The warm pass runs in both children of a cached pair; only the measured pass below differs
    // between them.
    if (warm)
        for (const auto &k : keys) SMCReadKey2(k.c_str(), &v, h);
    if (measured)
        for (const auto &k : keys) SMCReadKey2(k.c_str(), &v, h);
    SMCClose(h);
    return 0;
}

// The child's command line: open a connection, read as `warm` and `measured` say, close.
std::string probeCommand(const std::string &self, const std::string &dir, bool root, bool warm, bool measured) {
    std::ostringstream command;
    // The flags print as 0 or 1, which is what runSyscallProbe() tests for. The shell splits this
    // text, so the program path and the folder must hold no blanks.
    command << self << " " << kProbe << " " << dir << " " << root << " " << warm << " " << measured;
    return command.str();
}

// Files the driver answers from its cache: no SMC transaction (once cached).
bool answeredFromCache(const std::string &file) {
    for (const char *name : {"name", "key_at_index_name", "key_at_index_type", "key_at_index_data_length"})
        if (file == name) return true;
    // "temp1_label" matches and "temp1_input" does not. The size test comes first because a
    // shorter name would make the start position wrap around.
    return file.rfind("temp", 0) == 0 && file.size() > 6 && file.compare(file.size() - 6, 6, "_label") == 0;
}

// The syscalls of one traced child run by name, with "total" for all; empty if strace failed.
std::map<std::string, long> tracedCalls(const std::string &self, const std::string &dir, bool root, bool warm,
                                        bool measured) {
    std::string out = machines().dir + "/strace.txt";
    std::ostringstream command;
    command << "strace -f -c -o " << out << " " << probeCommand(self, dir, root, warm, measured) << " >/dev/null 2>&1";
    // strace passes on the child's exit status, so a probe that could not switch user or open the
    // device also gives an empty map.
    if (std::system(command.str().c_str()) != 0) return {};
    std::map<std::string, long> calls;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        // The errors column is blank when there were none, so a row has five or six words. The
        // count is the fourth either way and the name is the last; the heading and the dashed
        // lines fail the digit test.
        for (std::string w; fields >> w;) words.push_back(w);
        // % time, seconds, usecs/call, calls, [errors,] syscall
        if (words.size() >= 5 && std::isdigit(static_cast<unsigned char>(words[3][0])))
            calls[words.back()] = std::atol(words[3].c_str());
    }
    if (!calls.count("total")) return {};
    return calls;
}

// The selection lock's share of a read: flock (the turn and its release)
// and fcntl (the queue's marks, used only while someone waits).
constexpr const char *kLockCalls[] = {"flock", "fcntl"};

}  // namespace

bool runSyscallProbe(int argc, char **argv) {
    if (argc != 6 || std::strcmp(argv[1], kProbe) != 0) return false;
    // Ends the process with the probe's status, so a child never goes on to run benchmarks.
    std::exit(probe(argv[2], argv[3][0] == '1', argv[4][0] == '1', argv[5][0] == '1'));
}

void printSyscallCounts(const std::string &self, const std::string &dir) {
    std::printf("\nSyscalls per key read on the applesmc device (FUSE fake, %zu temperature and fan keys):\n",
                readingKeys().size());
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        std::printf("  strace is not installed: not counted\n");
        return;
    }
    const double keys = static_cast<double>(readingKeys().size());
    for (bool root : {true, false}) {
        if (!root && geteuid() != 0) {
            std::printf("  %-10s not counted: switching to another user needs root\n", "no root");
            continue;
        }
        for (bool cached : {false, true}) {
            // Uncached compares no pass with one, and cached compares one pass with two. Totals of
            // 300 and 420 over 20 keys would give 6.0 syscalls per key.
            auto before = tracedCalls(self, dir, root, cached, false);
            auto after = tracedCalls(self, dir, root, cached, true);
            const char *who = root ? "root" : "no root";
            if (before.empty() || after.empty()) {
                std::printf("  %-10s %-9s strace failed\n", who, cached ? "cached" : "uncached");
                continue;
            }
            // A syscall missing from one of the maps counts as zero, since the lookup inserts it.
            auto perKey = [&](const char *name) { return static_cast<double>(after[name] - before[name]) / keys; };
            std::printf("  %-10s %-9s %6.1f", who, cached ? "cached" : "uncached", perKey("total"));
            if (root)
                for (const char *name : kLockCalls) std::printf("  (%s %.1f)", name, perKey(name));
            std::printf("\n");
        }
    }
}

void printOpenCost(const std::string &self, const std::string &dir) {
    const test::FakeMount *fake = applesmcFake();
    if (!fake) return;
    std::printf("\nOpening a connection to the applesmc device (FUSE fake), driver files read:\n");
    for (bool root : {true, false}) {
        const char *who = root ? "root" : "no root";
        if (!root && geteuid() != 0) {
            std::printf("  %-10s not counted: switching to another user needs root\n", who);
            continue;
        }
        // Cleared just before each child, so the counts cover that child alone; std::system()
        // waits for it to end before they are read.
        fake->resetOps();
        if (std::system((probeCommand(self, dir, root, false, false) + " >/dev/null 2>&1").c_str()) != 0) {
            std::printf("  %-10s the child failed\n", who);
            continue;
        }
        unsigned reads = 0, transactions = 0;
        // Operations are named "read FILE". Two of "read temp1_label" add 2 to the reads and
        // nothing to the transactions, while two of "read temp1_input" add 2 to both.
        for (const auto &[op, count] : fake->ops()) {
            if (op.rfind("read ", 0) != 0) continue;
            reads += count;
            if (!answeredFromCache(op.substr(5))) transactions += count;
        }
        std::printf("  %-10s %3u reads, %3u of them SMC transactions\n", who, reads, transactions);
    }
}

}  // namespace orvex::bench
