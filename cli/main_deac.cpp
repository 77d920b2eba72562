// Option handling and dispatch: parse the command line, open the shared
// connection, run one operation, close.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "hex_value.h"
#include "key_code.h"
#include "smc_cli.h"

namespace {

constexpr const char *kVersion = "0.01";

enum class Operation { none, list, read, fans, write };

struct Run {
    char key[5] = {};
    Operation operation = Operation::none;
    SMCValue writeVal{};
};

// What an option does while parsing; an exit status ends the run at once.
using Apply = std::optional<int> (*)(Run &, const char *argument);

struct Option {
    char letter;
    bool takesArgument;
    Apply apply;
};

std::optional<int> pick(Run &run, Operation operation) {
    run.operation = operation;
    return std::nullopt;
}

// Only whole pairs of hex digits are a value: the conversion alone would take
// "0x12", a blank or a sign, and turn any other character into a zero.
std::optional<int> setWriteValue(Run &run, const char *text) {
    run.writeVal = SMCValue{};
    const size_t length = std::strlen(text);
    // Text over 64 digits is refused, which counts as zero bytes.
    const size_t count = orvex::smc::valueFromHex(text, &run.writeVal) ? run.writeVal.size : 0;
    if (std::strspn(text, "0123456789abcdefABCDEF") != length || 2 * count != length) {
        std::printf("Error: value is not valid\n");
        return 1;
    }
    return pick(run, Operation::write);
}

constexpr Option kOptions[] = {
    {'f', false, [](Run &run, const char *) { return pick(run, Operation::fans); }},
    {'h', false, [](Run &run, const char *) { return pick(run, Operation::none); }},
    {'k', true,
     [](Run &run, const char *key) {
         orvex::smc::copyKey(run.key, key);
         return std::optional<int>();
     }},
    {'l', false, [](Run &run, const char *) { return pick(run, Operation::list); }},
    {'r', false, [](Run &run, const char *) { return pick(run, Operation::read); }},
    {'w', true, setWriteValue},
    {'v', false,
     [](Run &, const char *) {
         std::printf("%s\n", kVersion);
         return std::optional<int>(0);
     }},
};

std::string optionString() {
    std::string letters;
    for (const auto &option : kOptions) {
        letters += option.letter;
        if (option.takesArgument) letters += ':';
    }
    return letters;
}

// Parses the whole command line; an exit status if an option ended the run.
std::optional<int> parse(int argc, char *argv[], Run &run) {
    const std::string letters = optionString();
    optind = 0;  // glibc: 0 (not 1) resets the parser fully, so every call starts afresh
    for (int c; (c = getopt(argc, argv, letters.c_str())) != -1;) {
        const Option *option = nullptr;
        for (const auto &candidate : kOptions)
            if (candidate.letter == c) option = &candidate;
        // Unknown options and missing arguments: getopt has said why.
        if (!option) {
            run.operation = Operation::none;
            continue;
        }
        if (auto status = option->apply(run, optarg)) return status;
    }
    return std::nullopt;
}

void reportFailure(const char *call, kern_return_t status) {
    if (status != kIOReturnSuccess) std::printf("Error: %s() = %08x\n", call, static_cast<unsigned>(status));
}

void listKeys(Run &) {
    reportFailure("SMCPrintAll", SMCPrintAll());
}

void readKey(Run &run) {
    if (run.key[0] == '\0') {
        std::printf("Error: specify a key to read\n");
        return;
    }
    SMCValue val;
    const kern_return_t status = SMCReadKey(run.key, &val);
    if (status != kIOReturnSuccess)
        reportFailure("SMCReadKey", status);
    else
        printVal(val);
}

void reportFans(Run &) {
    reportFailure("SMCPrintFans", SMCPrintFans());
}

void writeKey(Run &run) {
    if (run.key[0] == '\0') {
        std::printf("Error: specify a key to write\n");
        return;
    }
    std::memcpy(run.writeVal.key, run.key, sizeof run.key);
    reportFailure("SMCWriteKey", SMCWriteKey(run.writeVal));
}

struct Dispatch {
    Operation operation;
    void (*run)(Run &);
};

constexpr Dispatch kOperations[] = {
    {Operation::list, listKeys},
    {Operation::read, readKey},
    {Operation::fans, reportFans},
    {Operation::write, writeKey},
};

}  // namespace

extern "C" {

void usage(char *prog) {
    std::printf("Apple System Management Control (SMC) tool %s\n", kVersion);
    std::printf("Usage:\n");
    std::printf("%s [options]\n", prog);
    std::printf("    -f         : fan info decoded\n");
    std::printf("    -h         : help\n");
    std::printf("    -k <key>   : key to manipulate\n");
    std::printf("    -l         : list all keys and values\n");
    std::printf("    -r         : read the value of a key\n");
    std::printf("    -w <value> : write the specified value to a key\n");
    std::printf("    -v         : version\n");
    std::printf("\n");
}

int main_deac(int argc, char *argv[]) {
    Run run;
    if (auto status = parse(argc, argv, run)) return *status;
    if (run.operation == Operation::none) {
        usage(argv[0]);
        return 1;
    }

    // Not checked: without a connection the operation's calls fail and say so.
    SMCOpen(&conn);
    for (const auto &dispatch : kOperations)
        if (dispatch.operation == run.operation) dispatch.run(run);
    SMCClose(conn);
    return 0;
}

}  // extern "C"
