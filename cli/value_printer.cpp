// One value as a text line: key, type, decoded value and raw bytes.
#include <cstdio>
#include <cstring>

#include "code_text.h"
#include "float_value.h"
#include "held_bytes.h"
#include "smc_cli.h"
#include "value_types.h"

namespace {

using orvex::smc::heldBytes;

struct TypePrinter {
    orvex::smc::FourChars type;  // compared whole, the NUL included
    uint32_t size;               // the only size decoded, or 0 for any
    void (*print)(SMCValue);
};

// A four-byte single, least significant byte first.
void printFloat(SMCValue val) { std::printf("%.2f ", static_cast<double>(orvex::smc::littleEndianSingle(val.bytes))); }

// A key or type as text: its characters up to the first NUL as code text
// (code_text.h), padded with blanks to four characters, an escape counting
// as the one it stands for. A listing thus replays as a profile, and the
// terminal is sent no control characters.
struct CodeText {
    char text[4 * orvex::smc::kMaxCodeByteText + 1];
};

CodeText codeText(const char (&code)[5]) {
    CodeText out{};
    char *end = out.text;
    int length = 0;
    for (; length < 4 && code[length] != '\0'; ++length)
        end += orvex::smc::codeByteText(static_cast<unsigned char>(code[length]), end);
    for (; length < 4; ++length) *end++ = ' ';
    return out;
}

constexpr TypePrinter kTypePrinters[] = {
    {orvex::smc::kUi8Type, 0, printUInt},
    {orvex::smc::kUi16Type, 0, printUInt},
    {orvex::smc::kUi32Type, 0, printUInt},
    {orvex::smc::kFpe2Type, 0, printFPE2},
    {orvex::smc::kFloatType, orvex::smc::kFloatSize, printFloat},
};

}  // namespace

extern "C" {

void printUInt(SMCValue val) { std::printf("%u ", static_cast<unsigned>(orvex::smc::unsignedValue(val))); }

void printFPE2(SMCValue val) { std::printf("%.0f ", static_cast<double>(_strtof(val.bytes, heldBytes(val), 2))); }

void printBytesHex(SMCValue val) {
    std::printf("(bytes");
    for (int i = 0; i < heldBytes(val); ++i) std::printf(" %02x", static_cast<unsigned char>(val.bytes[i]));
    // The profile parser reads this form back, so a listing replays.
    if (val.size > SMC_VALUE_BYTES) std::printf(" +%u more", static_cast<unsigned>(val.size - SMC_VALUE_BYTES));
    std::printf(")\n");
}

void printVal(SMCValue val) {
    std::printf("  %s  [%s]  ", codeText(val.key).text, codeText(val.type).text);
    if (val.size == 0) {
        std::printf("no data\n");
        return;
    }
    for (const auto &printer : kTypePrinters) {
        if (printer.type.is(val.type)) {
            if (printer.size == 0 || printer.size == val.size) printer.print(val);
            break;
        }
    }
    printBytesHex(val);
}

}  // extern "C"
