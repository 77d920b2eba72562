// One value as a text line: key, type, decoded value and raw bytes.
#include <cstdio>
#include <cstring>

#include "held_size.h"
#include "smc_cli.h"

namespace {

using orvex::cli::heldSize;

struct TypePrinter {
    char type[5];  // compared whole, the NUL included
    void (*print)(SMCValue);
};

constexpr TypePrinter kTypePrinters[] = {
    {"ui8 ", printUInt},
    {"ui16", printUInt},
    {"ui32", printUInt},
    {"fpe2", printFPE2},
};

}  // namespace

extern "C" {

void printUInt(SMCValue val) {
    std::printf("%u ", static_cast<unsigned>(_strtoul(val.bytes, heldSize(val), 10)));
}

void printFPE2(SMCValue val) {
    std::printf("%.0f ", static_cast<double>(_strtof(val.bytes, heldSize(val), 2)));
}

void printBytesHex(SMCValue val) {
    std::printf("(bytes");
    for (int i = 0; i < heldSize(val); ++i) std::printf(" %02x", static_cast<unsigned char>(val.bytes[i]));
    // The profile parser reads this form back, so a listing replays.
    if (val.size > SMC_VALUE_BYTES) std::printf(" +%u more", static_cast<unsigned>(val.size - SMC_VALUE_BYTES));
    std::printf(")\n");
}

void printVal(SMCValue val) {
    std::printf("  %-4s  [%-4s]  ", val.key, val.type);
    if (val.size == 0) {
        std::printf("no data\n");
        return;
    }
    for (const auto &printer : kTypePrinters) {
        if (std::memcmp(val.type, printer.type, sizeof printer.type) == 0) {
            printer.print(val);
            break;
        }
    }
    printBytesHex(val);
}

}  // extern "C"
