// Connections to the "AppleSMC" service and the one driver call.
#include "smc.h"

#include <cstdio>

extern "C" {

io_connect_t conn = 0;

int SMCOpen(io_connect_t *handle) {
    mach_port_t masterPort = MACH_PORT_NULL;
    io_iterator_t iterator = IO_OBJECT_NULL;

    IOMasterPort(MACH_PORT_NULL, &masterPort);  // status deliberately unchecked
    CFMutableDictionaryRef matching = IOServiceMatching("AppleSMC");
    // This call consumes the reference to the matching dictionary, even when it fails, so it must
    // not be released here.
    kern_return_t result = IOServiceGetMatchingServices(masterPort, matching, &iterator);
    if (result != kIOReturnSuccess) {
        std::printf("Error: IOServiceGetMatchingServices() = %08x\n", static_cast<unsigned>(result));
        return 1;
    }

    // Takes the first match. The device carries its own reference, so the iterator can go before
    // the device is checked.
    io_object_t device = IOIteratorNext(iterator);
    IOObjectRelease(iterator);
    if (device == IO_OBJECT_NULL) {
        std::printf("Error: no SMC found\n");
        return 1;
    }

    // The open connection does not depend on this device reference, which is therefore released on
    // success and failure alike. The caller owns the handle and ends it with SMCClose.
    result = IOServiceOpen(device, mach_task_self_, 0, handle);
    IOObjectRelease(device);
    if (result != kIOReturnSuccess) {
        std::printf("Error: IOServiceOpen() = %08x\n", static_cast<unsigned>(result));
        return 1;
    }
    return 0;
}

kern_return_t SMCClose(io_connect_t handle) { return IOServiceClose(handle); }

int smc_init(void) { return SMCOpen(&conn); }

kern_return_t smc_close(void) { return SMCClose(conn); }

kern_return_t SMCCall2(uint32_t index, SMCCommand *inputStructure, SMCCommand *outputStructure, io_connect_t handle) {
    // Holds the room in the output block on entry and the size returned on exit, which is why it
    // is passed by address.
    IOByteCount outputSize = sizeof(SMCCommand);
    return IOConnectMethodStructureIStructureO(handle, index, sizeof(SMCCommand), &outputSize, inputStructure,
                                               outputStructure);
}

kern_return_t SMCCall(uint32_t index, SMCCommand *inputStructure, SMCCommand *outputStructure) {
    return SMCCall2(index, inputStructure, outputStructure, conn);
}

}  // extern "C"
