/*
 * SMC access layer: connections to the "AppleSMC" driver service, the
 * 80-byte command block, key reads and writes, and value decoders.
 * Every function here is exported with C linkage.
 *
 * Statuses are the platform's kern_return_t, 0 on success, passed up
 * unchanged; the layer's own failure is kIOReturnError (0xe00002bc).
 */
#ifndef ORVEX_SMC_SMC_H
#define ORVEX_SMC_SMC_H

#include <IOKit/IOKitLib.h>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SMC_EXPORT __attribute__((visibility("default")))

/* Driver method and command codes. */
#define SMC_METHOD 2
#define SMC_CMD_READ_BYTES 5
#define SMC_CMD_WRITE_BYTES 6
#define SMC_CMD_READ_INDEX 8
#define SMC_CMD_READ_KEYINFO 9

#define SMC_VALUE_BYTES 32

/* The block exchanged with the driver on every request, in native byte order. */
typedef struct {
    uint32_t keyCode; /* in: key addressed; out of command 8: key at the index */
    char reserved0[24];
    uint32_t infoSize; /* out of command 9: value size; in of 5 and 6: size to move */
    uint32_t infoType; /* out of command 9: type code */
    char reserved1[6];
    uint8_t command; /* one of SMC_CMD_* */
    char reserved2;
    uint32_t index;             /* in of command 8: key table position, from 0 */
    char data[SMC_VALUE_BYTES]; /* out of 5: value bytes; in of 6: bytes to write */
} SMCCommand;

/* One key's value. Its layout binds the host too, which sees it as
 * "{?=[5c]I[5c][32c]}". Only the first `size` bytes (and never more than
 * SMC_VALUE_BYTES) carry the value, most significant first. */
typedef struct {
    char key[5];   /* four key characters and a NUL */
    uint32_t size; /* as the SMC reports it; 0 means no data; may exceed 32 */
    char type[5];  /* four type characters and a NUL, e.g. "fpe2" */
    char bytes[SMC_VALUE_BYTES];
} SMCValue;

#ifdef __cplusplus
#define SMC_STATIC_ASSERT static_assert
#else
#define SMC_STATIC_ASSERT _Static_assert
#endif
SMC_STATIC_ASSERT(sizeof(SMCCommand) == 80, "SMCCommand is the driver's 80-byte block");
SMC_STATIC_ASSERT(offsetof(SMCCommand, keyCode) == 0, "keyCode at 0");
SMC_STATIC_ASSERT(offsetof(SMCCommand, infoSize) == 28, "infoSize at 28");
SMC_STATIC_ASSERT(offsetof(SMCCommand, infoType) == 32, "infoType at 32");
SMC_STATIC_ASSERT(offsetof(SMCCommand, command) == 42, "command at 42");
SMC_STATIC_ASSERT(offsetof(SMCCommand, index) == 44, "index at 44");
SMC_STATIC_ASSERT(offsetof(SMCCommand, data) == 48, "data at 48");
SMC_STATIC_ASSERT(sizeof(SMCValue) == 52, "SMCValue is 52 bytes");
SMC_STATIC_ASSERT(offsetof(SMCValue, key) == 0, "key at 0");
SMC_STATIC_ASSERT(offsetof(SMCValue, size) == 8, "size at 8");
SMC_STATIC_ASSERT(offsetof(SMCValue, type) == 12, "type at 12");
SMC_STATIC_ASSERT(offsetof(SMCValue, bytes) == 17, "bytes at 17");

/* The shared, process-wide connection; 0 until opened. */
SMC_EXPORT extern io_connect_t conn;

/* Opens a connection to "AppleSMC" into *handle: 0 on success, 1 on failure
 * after printing why on standard output. On failure before the platform's
 * open, *handle is left as it was. */
SMC_EXPORT int SMCOpen(io_connect_t *handle);
/* Closes a connection (0 included); returns the platform's status. */
SMC_EXPORT kern_return_t SMCClose(io_connect_t handle);
/* SMCOpen on the shared connection; a previous handle is forgotten, not closed. */
SMC_EXPORT int smc_init(void);
/* Closes the shared connection; the variable keeps its value. */
SMC_EXPORT kern_return_t smc_close(void);

/* One driver call (method `index`, 80-byte blocks) on the shared or a given connection. */
SMC_EXPORT kern_return_t SMCCall(uint32_t index, SMCCommand *inputStructure, SMCCommand *outputStructure);
SMC_EXPORT kern_return_t SMCCall2(uint32_t index, SMCCommand *inputStructure, SMCCommand *outputStructure,
                                  io_connect_t handle);

/* Reads `key` (its first four characters) into *val: two driver calls, one if
 * the first fails. On failure *val holds what the calls got so far: only the
 * key after a failed key-information call; key, size and type, with zero
 * bytes, after a failed byte read. */
SMC_EXPORT kern_return_t SMCReadKey2(const char *key, SMCValue *val, io_connect_t handle);
SMC_EXPORT kern_return_t SMCReadKey(const char *key, SMCValue *val);

/* Writes writeVal.size bytes of writeVal.bytes to writeVal.key after reading
 * the key: kIOReturnError, with nothing sent, if the sizes differ. */
SMC_EXPORT kern_return_t SMCWriteKey2(SMCValue writeVal, io_connect_t handle);
SMC_EXPORT kern_return_t SMCWriteKey(SMCValue writeVal);

/* Writes hex value text ("0fa0" is the bytes 0x0f 0xa0) to `key` on `handle`,
 * printing "Error: SMCWriteKey() = %08x" on failure. Text over 64 digits is
 * refused whole with kIOReturnBadArgument; an odd last digit is ignored. */
SMC_EXPORT kern_return_t SMCWriteSimple(const char *key, const char *wvalue, io_connect_t handle);

/* The unsigned big-endian number of the first `size` bytes (base is ignored).
 * Above 4 bytes the result is the number's low 32 bits; sizes above 32 count
 * as 32, so no decoder reads past a value's held bytes. */
SMC_EXPORT uint32_t _strtoul(const char *str, int size, int base);
/* Fixed point with `e` fraction bits: leading bytes signed, the last one
 * unsigned with its fraction bits dropped. Sizes above 32 count as 32; no
 * shift is ever out of range (huge exponents saturate as a float does). */
SMC_EXPORT float _strtof(const char *str, int size, int e);
/* The four characters of `val`, most significant first, and a NUL. */
SMC_EXPORT void _ultostr(char *str, uint32_t val);

#ifdef __cplusplus
}
#endif

#endif
