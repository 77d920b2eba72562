// The IOKit calls the SMC access layer makes, on Linux. Objects are small
// integer handles into one process-wide table; as on the platform, handles
// are never 0, the iterator yields the first matching service and then 0,
// and a call on a handle that is not open fails with MACH_SEND_INVALID_DEST.
#include <IOKit/IOKitLib.h>

#include "../devices/smc_device.h"
#include "trace.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

using namespace orvex::platform;

struct __IOMatchingDictionary {
    std::string className;
};

IOKIT_EXPORT mach_port_t mach_task_self_ = 0x203;

namespace {

constexpr mach_port_t kMasterPort = 0xb03;
constexpr const char *kSmcClass = "AppleSMC";

struct Object {
    enum class Kind { iterator, service } kind;
    std::shared_ptr<SmcService> service;  // the service, or the iterator's next one
};

struct Registry {
    std::mutex lock;
    mach_port_t lastHandle = 0x1003;
    std::map<mach_port_t, Object> objects;
    std::map<io_connect_t, std::unique_ptr<SmcSession>> connections;

    // Handles are never reused, so a stale one stays invalid.
    mach_port_t newHandle() { return lastHandle += 0x100; }
};

// Never destroyed: connections may still be closed while the process exits.
Registry &registry() {
    static Registry *r = new Registry;
    return *r;
}

}  // namespace

extern "C" {

kern_return_t IOMasterPort(mach_port_t, mach_port_t *masterPort) {
    if (!masterPort) return KERN_INVALID_ARGUMENT;
    *masterPort = kMasterPort;
    return KERN_SUCCESS;
}

CFMutableDictionaryRef IOServiceMatching(const char *name) {
    if (!name) return nullptr;
    return new __IOMatchingDictionary{name};
}

kern_return_t IOServiceGetMatchingServices(mach_port_t, CFDictionaryRef matching, io_iterator_t *existing) {
    // The matching description is consumed, as on the platform.
    std::unique_ptr<const __IOMatchingDictionary> description(matching);
    if (!description || !existing) return kIOReturnBadArgument;
    Object iterator{Object::Kind::iterator, nullptr};
    if (description->className == kSmcClass) {
        ServiceLookup found = lookUpAppleSmc();
        if (found.status != KERN_SUCCESS) return found.status;
        iterator.service = std::move(found.service);
    }
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    mach_port_t handle = r.newHandle();
    r.objects.emplace(handle, std::move(iterator));
    *existing = handle;
    return KERN_SUCCESS;
}

io_object_t IOIteratorNext(io_iterator_t iterator) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.objects.find(iterator);
    if (it == r.objects.end() || it->second.kind != Object::Kind::iterator || !it->second.service)
        return IO_OBJECT_NULL;
    mach_port_t handle = r.newHandle();
    r.objects.emplace(handle, Object{Object::Kind::service, std::move(it->second.service)});
    it->second.service.reset();
    return handle;
}

kern_return_t IOObjectRelease(io_object_t object) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    return r.objects.erase(object) ? KERN_SUCCESS : MACH_SEND_INVALID_DEST;
}

kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, uint32_t, io_connect_t *connect) {
    if (!connect) return kIOReturnBadArgument;
    Registry &r = registry();
    std::shared_ptr<SmcService> device;
    {
        std::lock_guard guard(r.lock);
        auto it = r.objects.find(service);
        if (it == r.objects.end() || it->second.kind != Object::Kind::service) return MACH_SEND_INVALID_DEST;
        device = it->second.service;
    }
    if (owningTask != mach_task_self_) return kIOReturnBadArgument;
    std::unique_ptr<SmcSession> session;
    kern_return_t status = device->open(session);
    if (status != KERN_SUCCESS) {
        traceOpen(IO_OBJECT_NULL, status);
        return status;
    }
    io_connect_t handle;
    {
        std::lock_guard guard(r.lock);
        handle = r.newHandle();
        r.connections.emplace(handle, std::move(session));
    }
    *connect = handle;
    traceOpen(handle, KERN_SUCCESS);
    return KERN_SUCCESS;
}

kern_return_t IOServiceClose(io_connect_t connect) {
    Registry &r = registry();
    kern_return_t status;
    {
        std::lock_guard guard(r.lock);
        status = r.connections.erase(connect) ? KERN_SUCCESS : MACH_SEND_INVALID_DEST;
    }
    traceClose(connect, status);
    return status;
}

kern_return_t IOConnectMethodStructureIStructureO(io_connect_t connect, uint32_t index, IOItemCount inputSize,
                                                  IOByteCount *outputSize, void *input, void *output) {
    SmcBlock in{}, out{};
    const bool wellFormed = input && output && outputSize && inputSize == sizeof(SmcBlock) &&
                            *outputSize >= sizeof(SmcBlock);
    if (wellFormed) {
        std::memcpy(&in, input, sizeof in);
        std::memcpy(&out, output, sizeof out);
    }
    Registry &r = registry();
    kern_return_t status;
    {
        // One lock for the whole call: a device answers one command at a time.
        std::lock_guard guard(r.lock);
        auto it = r.connections.find(connect);
        if (it == r.connections.end())
            status = MACH_SEND_INVALID_DEST;
        else if (index != kSmcMethod)
            status = kIOReturnUnsupported;
        else if (!wellFormed)
            status = kIOReturnBadArgument;
        else
            status = it->second->call(in, out);
    }
    if (wellFormed && status == KERN_SUCCESS) {
        std::memcpy(output, &out, sizeof out);
        *outputSize = sizeof out;
    }
    traceCall(connect, index, input ? &in : nullptr, status);
    return status;
}

}  // extern "C"
