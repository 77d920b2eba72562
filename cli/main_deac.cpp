// Option handling and dispatch: parse the command line, open the shared
// connection, run one operation, close.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "smc_cli.h"
#include "value_text.h"

namespace {

constexpr const char *kVersion = "0.01";

enum class Operation { none, list, read, fans, write };

// What the command line asks for: the operation, its key and the value to write.
struct Request {
    char key[5] = {};
    Operation operation = Operation::none;
    SMCValue writeVal{};
};

// What an option does while parsing; an exit status ends the program at once.
using OptionAction = std::optional<int> (*)(Request &, const char *argument);

struct Option {
    char letter;
    bool takesArgument;
    OptionAction act;
};

std::optional<int> chooseOperation(Request &request, Operation operation) {
    request.operation = operation;
    return std::nullopt;
}

// Only whole pairs of hex digits are a value: the conversion alone would take
// "0x12", a blank or a sign, and turn any other character into a zero.
std::optional<int> setWriteValue(Request &request, const char *text) {
    request.writeVal = SMCValue{};
    const size_t length = std::strlen(text);
    // Text over 64 digits is refused, which counts as zero bytes.
    const size_t count = orvex::smc::valueFromHex(text, &request.writeVal) ? request.writeVal.size : 0;
    if (std::strspn(text, "0123456789abcdefABCDEF") != length || 2 * count != length) {
        std::printf("Error: value is not valid\n");
        return 1;
    }
    return chooseOperation(request, Operation::write);
}

constexpr Option kOptions[] = {
    {'f', false, [](Request &request, const char *) { return chooseOperation(request, Operation::fans); }},
    {'h', false, [](Request &request, const char *) { return chooseOperation(request, Operation::none); }},
    {'k', true,
     [](Request &request, const char *key) {
         orvex::smc::copyKey(request.key, key);
         return std::optional<int>();
     }},
    {'l', false, [](Request &request, const char *) { return chooseOperation(request, Operation::list); }},
    {'r', false, [](Request &request, const char *) { return chooseOperation(request, Operation::read); }},
    {'w', true, setWriteValue},
    {'v', false,
     [](Request &, const char *) {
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

// Parses the whole command line; an exit status if an option ends the program.
std::optional<int> parse(int argc, char *argv[], Request &request) {
    const std::string letters = optionString();
    optind = 0;  // glibc: 0 (not 1) resets the parser fully, so every call starts afresh
    for (int c; (c = getopt(argc, argv, letters.c_str())) != -1;) {
        const Option *option = nullptr;
        for (const auto &candidate : kOptions)
            if (candidate.letter == c) option = &candidate;
        // Unknown options and missing arguments: getopt has said why.
        if (!option) {
            request.operation = Operation::none;
            continue;
        }
        if (auto status = option->act(request, optarg)) return status;
    }
    return std::nullopt;
}

void reportFailure(const char *call, kern_return_t status) {
    if (status != kIOReturnSuccess) std::printf("Error: %s() = %08x\n", call, static_cast<unsigned>(status));
}

// The exit status of an operation whose failure ends the program with 1.
int failureStatus(const char *call, kern_return_t status) {
    reportFailure(call, status);
    return status == kIOReturnSuccess ? 0 : 1;
}

// Whether the request names a key; says so when it does not.
bool namesAKey(const Request &request, const char *action) {
    if (request.key[0] != '\0') return true;
    std::printf("Error: specify a key to %s\n", action);
    return false;
}

// A listing that stopped short is no listing: it fails with the program.
int listKeys(Request &) { return failureStatus("SMCPrintAll", SMCPrintAll()); }

int readKey(Request &request) {
    if (!namesAKey(request, "read")) return 0;
    SMCValue val;
    const kern_return_t status = SMCReadKey(request.key, &val);
    if (status != kIOReturnSuccess)
        reportFailure("SMCReadKey", status);
    else
        printVal(val);
    return 0;
}

int reportFans(Request &) {
    reportFailure("SMCPrintFans", SMCPrintFans());
    return 0;
}

int writeKey(Request &request) {
    if (!namesAKey(request, "write")) return 0;
    std::memcpy(request.writeVal.key, request.key, sizeof request.key);
    reportFailure("SMCWriteKey", SMCWriteKey(request.writeVal));
    return 0;
}

struct Dispatch {
    Operation operation;
    int (*perform)(Request &);  // the exit status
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
    Request request;
    if (auto status = parse(argc, argv, request)) return *status;
    if (request.operation == Operation::none) {
        usage(argv[0]);
        return 1;
    }

    // Not checked: without a connection the operation's calls fail and say so.
    SMCOpen(&conn);
    int status = 0;
    for (const auto &dispatch : kOperations)
        if (dispatch.operation == request.operation) status = dispatch.perform(request);
    SMCClose(conn);
    return status;
}

}  // extern "C"
