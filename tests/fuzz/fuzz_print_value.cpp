// printVal and its parts with any key, type, size and bytes: the record sits
// alone in a heap block of its own size, so a read past its 32 held bytes
// (a size far above 32) is caught. What each prints is checked against the
// format smc_cli.h gives: a value line is one line without control
// characters (keys and types print escaped), its bytes exactly the held ones
// in hex and then the count of the rest. Standard output is a memory file,
// emptied before each print.
#include "smc_cli.h"

#include "fuzz_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// What `print` wrote to standard output.
template <typename Print>
std::string printed(Print print) {
    std::fflush(stdout);
    FUZZ_CHECK(::ftruncate(STDOUT_FILENO, 0) == 0);
    std::rewind(stdout);
    print();
    std::fflush(stdout);
    std::string text(static_cast<size_t>(::lseek(STDOUT_FILENO, 0, SEEK_CUR)), '\0');
    FUZZ_CHECK(::pread(STDOUT_FILENO, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
    return text;
}

bool endsWith(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "(bytes xx ...)" of the held bytes, " +N more" for the rest, and a newline.
std::string bytesText(const SMCValue &value) {
    std::string text = "(bytes";
    const uint32_t held = std::min<uint32_t>(value.size, SMC_VALUE_BYTES);
    for (uint32_t i = 0; i < held; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, " %02x", static_cast<unsigned char>(value.bytes[i]));
        text += pair;
    }
    if (value.size > SMC_VALUE_BYTES) text += " +" + std::to_string(value.size - SMC_VALUE_BYTES) + " more";
    return text + ")\n";
}

// One line: a newline at the end only, and no other byte below 0x20 nor 0x7f.
bool isOneCleanLine(const std::string &text) {
    if (text.empty() || text.back() != '\n') return false;
    return std::none_of(text.begin(), text.end() - 1, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const int memory = ::memfd_create("fuzz_print_value", MFD_CLOEXEC);
    return memory >= 0 && ::dup2(memory, STDOUT_FILENO) == STDOUT_FILENO ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto value = std::make_unique<SMCValue>();
    std::memcpy(value.get(), data, size < sizeof(SMCValue) ? size : sizeof(SMCValue));
    // The record's own invariants: key and type are always terminated.
    value->key[4] = '\0';
    value->type[4] = '\0';

    const std::string line = printed([&] { printVal(*value); });
    FUZZ_CHECK(isOneCleanLine(line));
    FUZZ_CHECK(line.compare(0, 2, "  ") == 0);
    FUZZ_CHECK(value->size == 0 ? endsWith(line, "]  no data\n") : endsWith(line, bytesText(*value)));

    FUZZ_CHECK(printed([&] { printBytesHex(*value); }) == bytesText(*value));

    // A number and a blank, on the value line's one line.
    const std::string number = printed([&] { printUInt(*value); });
    FUZZ_CHECK(number.size() >= 2 && number.back() == ' ');
    FUZZ_CHECK(number.find_first_not_of("0123456789") == number.size() - 1);
    const std::string speed = printed([&] { printFPE2(*value); });
    FUZZ_CHECK(speed.size() >= 2 && speed.back() == ' ' && speed.find('\n') == std::string::npos);
    return 0;
}
