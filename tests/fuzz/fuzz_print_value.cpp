// printVal and its parts with any key, type, size and bytes: the record sits
// alone in a heap block of its own size, so a read past its 32 held bytes
// (a size far above 32) is caught. Output goes to /dev/null.
#include "smc_cli.h"

#include "fuzz_check.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return std::freopen("/dev/null", "w", stdout) ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto value = std::make_unique<SMCValue>();
    std::memcpy(value.get(), data, size < sizeof(SMCValue) ? size : sizeof(SMCValue));
    // The record's own invariants: key and type are always terminated.
    value->key[4] = '\0';
    value->type[4] = '\0';
    printVal(*value);
    printUInt(*value);
    printFPE2(*value);
    printBytesHex(*value);
    FUZZ_CHECK(value->key[4] == '\0');
    return 0;
}
