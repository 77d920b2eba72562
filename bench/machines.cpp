/*
 * Makes a scratch folder under /tmp and fills it with three profile texts for the SMC emulator,
 * one copied and two generated. The first call to machines() does this work, and later calls share
 * the same paths. A benchmark picks a profile with useEmulator() before openOrDie(), since the
 * device is chosen through the environment. removeMachines() belongs at the very end, as the
 * folder is not made again.
 */
#include "machines.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvex::bench {

namespace {

void write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::trunc) << text; }

std::string sensorsProfile() {
    std::string text = "# 40 temperature sensors and two fans\n";
    // The decimal digits stand as one two-digit byte: key 0 gets "30" and key 39 gets "69".
    for (int i = 0; i < kTemperatureKeys; ++i)
        text += "  " + temperatureKey(i) + "  [sp78]  (bytes " + std::to_string(30 + i % 50) + " 40)\n";
    text +=
        "  FNum  [ui8 ]  (bytes 02)\n"
        "  F0Ac  [fpe2]  (bytes 21 c0)\n  F0ID  [{fds]  (bytes 00 10 00 00 4c 65 66 74 20 20 20 20 20 20 20 00)\n"
        "  F1Ac  [fpe2]  (bytes 1f 40)\n  F1ID  [{fds]  (bytes 00 10 00 00 52 69 67 68 74 20 20 20 20 20 20 00)\n";
    return text;
}

std::string thousandProfile() {
    static const char *types[] = {"ui8 ", "ui16", "ui32", "fpe2", "sp78", "flag"};
    static const int sizes[] = {1, 2, 4, 2, 2, 1};
    std::ostringstream text;
    // Types and sizes are parallel tables walked by i % 6. Key 7 is a ui16, and its two bytes come
    // out as "71 82".
    for (int i = 0; i < kThousandKeys; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "K%03d", i);
        int t = i % 6;
        text << "  " << key << "  [" << types[t] << "]  (bytes";
        for (int b = 0; b < sizes[t]; ++b) text << " " << std::hex << ((i + b) % 16) << ((i * 7 + b) % 16);
        text << std::dec << ")\n";
    }
    return text.str();
}

Machines make() {
    char pattern[] = "/tmp/smc-bench-XXXXXX";
    // mkdtemp fills in the X's in place, so the pattern must be a writable array.
    if (!mkdtemp(pattern)) std::abort();
    Machines m;
    m.dir = pattern;
    // The syscall count runs a reader without root on the fake mounted in here.
    std::filesystem::permissions(m.dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
    m.laptop = m.dir + "/laptop.txt";
    m.sensors = m.dir + "/sensors.txt";
    m.thousand = m.dir + "/thousand.txt";
    std::filesystem::copy_file(SMC_PROFILE_DIR "/macbookpro-2fan.txt", m.laptop);
    write(m.sensors, sensorsProfile());
    write(m.thousand, thousandProfile());
    return m;
}

}  // namespace

const Machines &machines() {
    static const Machines m = make();
    return m;
}

std::string temperatureKey(int i) {
    char key[16];
    // Twenty keys share a letter, which keeps names at four characters: 19 gives TA19, 20 gives
    // TB00.
    std::snprintf(key, sizeof key, "T%c%02d", 'A' + i / 20, i % 20);
    return key;
}

void useEmulator(const std::string &path) { setenv("SMC_DEVICE", ("emulator:" + path).c_str(), 1); }

void openOrDie(io_connect_t &handle) {
    if (SMCOpen(&handle) != 0) {
        std::fprintf(stderr, "smc_bench: no SMC to measure (SMC_DEVICE=%s)\n", std::getenv("SMC_DEVICE"));
        std::exit(1);
    }
}

void removeMachines() { std::filesystem::remove_all(machines().dir); }

}  // namespace orvex::bench
