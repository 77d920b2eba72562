/*
 * The command-line front end of the `smc` tool: option handling, the value
 * printer, the key listing and the fan report. Every function here works on
 * the shared connection `conn`, prints to standard output and is exported
 * with C linkage.
 */
#ifndef ORVEX_CLI_SMC_CLI_H
#define ORVEX_CLI_SMC_CLI_H

#include "smc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the tool once on argc/argv (argv[0] is the program's name): parses
 * the options "fhk:lrw:v" afresh on every call, opens the shared
 * connection, runs one operation and closes it. A -w value is valid only as
 * whole pairs of hexadecimal digits, at most 64. Returns 1 after the usage
 * text, an invalid -w value or a listing (-l) that failed and said so; 0
 * otherwise (also when another operation failed and said so). */
SMC_EXPORT int main_deac(int argc, char *argv[]);

/* Prints the usage text, naming the program `prog`. */
SMC_EXPORT void usage(char *prog);

/* Prints one value line: key, bracketed type, the decoded value for the
 * types "ui8 ", "ui16", "ui32" and "fpe2", and the bytes; "no data" for
 * size 0. A size above 32 shows the 32 held bytes and then " +N more".
 * Key and type end at their first NUL; a byte below 0x20 or from 0x7f in
 * them prints as "\xNN", and each is padded with blanks to four
 * characters. */
SMC_EXPORT void printVal(SMCValue val);
/* Prints "%u " of the value's unsigned big-endian number. */
SMC_EXPORT void printUInt(SMCValue val);
/* Prints "%.0f " of the value as fixed point with 2 fraction bits. */
SMC_EXPORT void printFPE2(SMCValue val);
/* Prints "(bytes xx xx ...)" and a newline: at most the 32 held bytes,
 * followed by " +N more" before the ")" when the size is above 32. */
SMC_EXPORT void printBytesHex(SMCValue val);

/* The number of keys the SMC holds, from "#KEY"; 0 if it cannot be read. */
SMC_EXPORT int SMCReadIndexCount(void);
/* Prints a value line for every key, walking the key table by index.
 * Returns kIOReturnSuccess, or the status of the first call that failed
 * ("#KEY", an index or a key's value), where the listing stops. */
SMC_EXPORT int SMCPrintAll(void);

/* Prints the fan count and, per fan, five speeds and the control mode.
 * Returns 0, or kIOReturnError (printing nothing) when "FNum" cannot be
 * read. Fans numbered 16 and above always show auto. */
SMC_EXPORT int SMCPrintFans(void);

#ifdef __cplusplus
}
#endif

#endif
