// One value line per record: key, type, decoded value, bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "case_name.h"
#include "smc_cli.h"
#include "smc_values.h"
#include "stand_in_fixture.h"

using orvex::test::capturedStdout;
using orvex::test::smcValue;

namespace {

// Each byte holds its own position, counted from 1, so a printed or decoded byte shows where in
// the value it came from. Meant for small n: past 255 the values would wrap.
std::string counting(int n) {
    std::string bytes;
    for (int i = 1; i <= n; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// The hex form of counting(32), to be kept in step with it.
constexpr const char *kBytes1To32 =
    "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f 20";

// The line includes its newline, since the whole captured output is compared.
struct Case {
    const char *name;
    SMCValue val;
    std::string line;
};

// Integers and fpe2 are big-endian, flt little-endian. fpe2 is signed with two fraction bits: 0e
// 10 is 3600, a quarter of which is 900, and ff 04 is -252, giving -63. For flt, 00 20 1e 45 is
// the single 0x451e2000, or 2530. Bytes with a NUL inside need std::string with a length, as a
// plain literal would end at the NUL. The "more" count is the size less the 32 held bytes:
// 0xffffffff - 32 = 4294967263.
const Case kCases[] = {
    {"ZeroSizeIsNoData", smcValue("AB", "ui8 ", 0, "\x07"), "  AB    [ui8 ]  no data\n"},
    {"Ui8", smcValue("FNum", "ui8 ", 1, "\xff"), "  FNum  [ui8 ]  255 (bytes ff)\n"},
    {"Ui16", smcValue("B0AV", "ui16", 2, "\x30\xc0"), "  B0AV  [ui16]  12480 (bytes 30 c0)\n"},
    {"Ui32", smcValue("KEY1", "ui32", 4, std::string("\x00\x00\x02\xa5", 4)),
     "  KEY1  [ui32]  677 (bytes 00 00 02 a5)\n"},
    {"Fpe2", smcValue("F0Ac", "fpe2", 2, "\x0e\x10"), "  F0Ac  [fpe2]  900 (bytes 0e 10)\n"},
    {"Fpe2Negative", smcValue("F0Ac", "fpe2", 2, "\xff\x04"), "  F0Ac  [fpe2]  -63 (bytes ff 04)\n"},
    {"Flt", smcValue("F0Ac", "flt ", 4, std::string("\x00\x20\x1e\x45", 4)),
     "  F0Ac  [flt ]  2530.00 (bytes 00 20 1e 45)\n"},
    {"FltFraction", smcValue("PSTR", "flt ", 4, std::string("\x00\x80\xa1\x41", 4)),
     "  PSTR  [flt ]  20.19 (bytes 00 80 a1 41)\n"},
    {"FltNegative", smcValue("F0Ac", "flt ", 4, std::string("\x00\x00\xa0\xc0", 4)),
     "  F0Ac  [flt ]  -5.00 (bytes 00 00 a0 c0)\n"},
    {"FltInfinity", smcValue("F0Ac", "flt ", 4, std::string("\x00\x00\x80\x7f", 4)),
     "  F0Ac  [flt ]  inf (bytes 00 00 80 7f)\n"},
    {"FltTwoBytesBytesOnly", smcValue("F0Ac", "flt ", 2, "\x0e\x10"), "  F0Ac  [flt ]  (bytes 0e 10)\n"},
    {"FltEightBytesBytesOnly", smcValue("F0Ac", "flt ", 8, std::string("\x00\x20\x1e\x45\x00\x20\x1e\x45", 8)),
     "  F0Ac  [flt ]  (bytes 00 20 1e 45 00 20 1e 45)\n"},
    {"FltWithoutBlankIsOtherType", smcValue("F0Ac", "flt", 4, std::string("\x00\x20\x1e\x45", 4)),
     "  F0Ac  [flt ]  (bytes 00 20 1e 45)\n"},
    {"OtherTypeBytesOnly", smcValue("TC0D", "sp78", 2, "\x2d\x80"), "  TC0D  [sp78]  (bytes 2d 80)\n"},
    {"Ui8WithoutBlankIsOtherType", smcValue("FNum", "ui8", 1, "\x02"), "  FNum  [ui8 ]  (bytes 02)\n"},
    {"OnlySizeBytesShown", smcValue("FNum", "ui8 ", 1, "\x02\x03\x04"), "  FNum  [ui8 ]  2 (bytes 02)\n"},
    {"AboveHeldBytesMarked", smcValue("BIG!", "ch8*", 40, counting(32)),
     std::string("  BIG!  [ch8*]  (bytes ") + kBytes1To32 + " +8 more)\n"},
    {"HugeSizeMarked", smcValue("BIG!", "ch8*", 0xffffffff, counting(32)),
     std::string("  BIG!  [ch8*]  (bytes ") + kBytes1To32 + " +4294967263 more)\n"},
    // The decoders see the 32 held bytes: the low 32 bits are bytes 29 to 32.
    {"WideUi32DecodesHeldBytes", smcValue("BIG!", "ui32", 36, counting(32)),
     std::string("  BIG!  [ui32]  488513312 (bytes ") + kBytes1To32 + " +4 more)\n"},
    // Bytes outside printable ASCII are escaped; an escape pads as one character.
    {"ControlBytesInKeyEscaped", smcValue("\x01\x1b[2", "ui8 ", 1, "\x05"), "  \\x01\\x1b[2  [ui8 ]  5 (bytes 05)\n"},
    {"ControlBytesInTypeEscaped", smcValue("TC0D", "\t\n\r\x1f", 1, "\x05"),
     "  TC0D  [\\x09\\x0a\\x0d\\x1f]  (bytes 05)\n"},
    {"DelEscaped", smcValue("DEL\x7f", "\x7f", 0, ""), "  DEL\\x7f  [\\x7f   ]  no data\n"},
    {"HighBytesEscaped", smcValue("T\xe9", "\x80\xff", 1, "\x05"), "  T\\xe9    [\\x80\\xff  ]  (bytes 05)\n"},
    {"PrintableEdgesPrintAsThey", smcValue(" ~!}", "!ui8", 1, "\x05"), "   ~!}  [!ui8]  (bytes 05)\n"},
    // The profile format's own escape and quote characters are escaped too.
    {"BackslashAndQuoteAreEscaped", smcValue(" ~\\\"", "\\ui8", 1, "\x05"), "   ~\\x5c\\x22  [\\x5cui8]  (bytes 05)\n"},
    {"NulEndsTheText", smcValue(std::string("A\0\1B", 4), std::string("\0\x1b", 2), 1, "\x05"),
     "  A     [    ]  (bytes 05)\n"},
};

// Cases print as their names in test listings.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class ValueLine : public ::testing::TestWithParam<Case> {};

// GetParam is static, so the lambda needs no capture to reach the current case.
TEST_P(ValueLine, PrintsTheLine) {
    EXPECT_EQ(capturedStdout([] { printVal(GetParam().val); }), GetParam().line);
}

// Makes one test of each row, so a new case needs only a new row in kCases.
INSTANTIATE_TEST_SUITE_P(Printer, ValueLine, ::testing::ValuesIn(kCases), orvex::test::caseName);

// The number pieces end in a blank and the bytes piece ends the line, which lets them be joined
// into one value line. The printers don't look at the type: the same fpe2 record gives 900 through
// printFPE2 and, undivided, 0x0e10 = 3600 through printUInt.
TEST(Printer, PartsPrintTheirPiecesAlone) {
    SMCValue v = smcValue("F0Ac", "fpe2", 2, "\x0e\x10");
    EXPECT_EQ(capturedStdout([&] { printFPE2(v); }), "900 ");
    EXPECT_EQ(capturedStdout([&] { printUInt(v); }), "3600 ");
    EXPECT_EQ(capturedStdout([&] { printBytesHex(v); }), "(bytes 0e 10)\n");
}

}  // namespace
