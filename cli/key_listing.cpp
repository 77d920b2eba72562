// The key count and the listing of every key, walked by table index.
#include "fixed_keys.h"
#include "held_bytes.h"
#include "smc_cli.h"

namespace {

int countIn(const SMCValue &val) { return static_cast<int>(orvex::smc::unsignedValue(val)); }

}  // namespace

extern "C" {

int SMCReadIndexCount(void) {
    SMCValue val;
    SMCReadKey(orvex::smc::kKeyCountKey.text, &val);  // a failed read leaves zero bytes: count 0
    return countIn(val);
}

// A listing is a profile: one with a key missing, or with a value it did not
// read, would replay as another machine. So the walk ends at the first
// failure, which is returned for the caller to report.
int SMCPrintAll(void) {
    SMCValue count;
    if (kern_return_t status = SMCReadKey(orvex::smc::kKeyCountKey.text, &count)) return status;
    const int total = countIn(count);
    for (int i = 0; i < total; ++i) {
        SMCCommand input{}, output{};
        input.command = SMC_CMD_READ_INDEX;
        input.index = static_cast<uint32_t>(i);
        if (kern_return_t status = SMCCall(SMC_METHOD, &input, &output)) return status;

        char key[5];
        _ultostr(key, output.keyCode);
        SMCValue val;
        if (kern_return_t status = SMCReadKey(key, &val)) return status;
        printVal(val);
    }
    return kIOReturnSuccess;
}

}  // extern "C"
