// The key count and the listing of every key, walked by table index.
#include "fixed_keys.h"
#include "held_bytes.h"
#include "smc_cli.h"

extern "C" {

int SMCReadIndexCount(void) {
    SMCValue val;
    SMCReadKey(orvex::smc::kKeyCountKey.text, &val);  // a failed read leaves zero bytes: count 0
    return static_cast<int>(orvex::smc::unsignedValue(val));
}

int SMCPrintAll(void) {
    const int count = SMCReadIndexCount();
    for (int i = 0; i < count; ++i) {
        SMCCommand input{}, output{};
        SMCValue val{};
        input.command = SMC_CMD_READ_INDEX;
        input.index = static_cast<uint32_t>(i);
        if (SMCCall(SMC_METHOD, &input, &output) != kIOReturnSuccess) continue;

        char key[5];
        _ultostr(key, output.keyCode);
        SMCReadKey(key, &val);  // a failed read prints as "no data" or zero bytes
        printVal(val);
    }
    return 0;
}

}  // extern "C"
