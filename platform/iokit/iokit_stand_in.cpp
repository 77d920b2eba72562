// The IOKit calls the SMC access layer makes, on Linux. Objects are small
// integer handles into one process-wide table; as on the platform, handles
// are never 0, the iterator yields the first matching service and then 0,
// and a call on a handle that is not open fails with MACH_SEND_INVALID_DEST.
// The table's lock is held only to find an object; each connection has its
// own lock for its device's calls, so a call on one connection never waits
// for another connection's device.
#include <IOKit/IOKitLib.h>

#include "../devices/smc_device.h"
#include "handle_counter.h"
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

// One open connection. Its lock lets the device answer one command at a
// time; held by shared_ptr, it outlives a close on another thread until a
// call in progress returns.
struct Connection {
    std::mutex lock;
    std::unique_ptr<SmcSession> session;
};

struct Registry {
    std::mutex lock;  // guards the tables and the counter only, never a device call
    HandleCounter handles{0x1003, 0x100};
    std::map<mach_port_t, Object> objects;
    std::map<io_connect_t, std::shared_ptr<Connection>> connections;

    // A handle no live object or connection has; IO_OBJECT_NULL if none is left.
    mach_port_t newHandle() {
        return handles.next([this](mach_port_t h) { return objects.count(h) || connections.count(h); });
    }
    // Files `object` under a new handle; IO_OBJECT_NULL if none is left.
    mach_port_t add(Object object) {
        mach_port_t handle = newHandle();
        if (handle == IO_OBJECT_NULL || !objects.emplace(handle, std::move(object)).second) return IO_OBJECT_NULL;
        return handle;
    }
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
    mach_port_t handle = r.add(std::move(iterator));
    if (handle == IO_OBJECT_NULL) return kIOReturnNoResources;
    *existing = handle;
    return KERN_SUCCESS;
}

io_object_t IOIteratorNext(io_iterator_t iterator) {
    Registry &r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.objects.find(iterator);
    if (it == r.objects.end() || it->second.kind != Object::Kind::iterator || !it->second.service)
        return IO_OBJECT_NULL;
    mach_port_t handle = r.add(Object{Object::Kind::service, it->second.service});
    // With no handle left the service stays for a later call.
    if (handle != IO_OBJECT_NULL) it->second.service.reset();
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
    auto connection = std::make_shared<Connection>();
    connection->session = std::move(session);
    io_connect_t handle;
    {
        std::lock_guard guard(r.lock);
        handle = r.newHandle();
        if (handle != IO_OBJECT_NULL && !r.connections.emplace(handle, std::move(connection)).second)
            handle = IO_OBJECT_NULL;
    }
    if (handle == IO_OBJECT_NULL) {
        traceOpen(IO_OBJECT_NULL, kIOReturnNoResources);
        return kIOReturnNoResources;
    }
    *connect = handle;
    traceOpen(handle, KERN_SUCCESS);
    return KERN_SUCCESS;
}

kern_return_t IOServiceClose(io_connect_t connect) {
    Registry &r = registry();
    std::shared_ptr<Connection> closed;
    {
        std::lock_guard guard(r.lock);
        if (auto it = r.connections.find(connect); it != r.connections.end()) {
            closed = std::move(it->second);
            r.connections.erase(it);
        }
    }
    kern_return_t status = closed ? KERN_SUCCESS : MACH_SEND_INVALID_DEST;
    // The session goes now, or when a call still in progress on it returns.
    closed.reset();
    traceClose(connect, status);
    return status;
}

kern_return_t IOConnectMethodStructureIStructureO(io_connect_t connect, uint32_t index, IOItemCount inputSize,
                                                  IOByteCount *outputSize, void *input, void *output) {
    SmcBlock in{}, out{};
    const bool wellFormed =
        input && output && outputSize && inputSize == sizeof(SmcBlock) && *outputSize >= sizeof(SmcBlock);
    if (wellFormed) {
        std::memcpy(&in, input, sizeof in);
        std::memcpy(&out, output, sizeof out);
    }
    std::shared_ptr<Connection> connection;
    {
        Registry &r = registry();
        std::lock_guard guard(r.lock);
        if (auto it = r.connections.find(connect); it != r.connections.end()) connection = it->second;
    }
    kern_return_t status;
    if (!connection) {
        status = MACH_SEND_INVALID_DEST;
    } else if (index != kSmcMethod) {
        status = kIOReturnUnsupported;
    } else if (!wellFormed) {
        status = kIOReturnBadArgument;
    } else {
        std::lock_guard turn(connection->lock);
        status = connection->session->call(in, out);
    }
    if (wellFormed && status == KERN_SUCCESS) {
        std::memcpy(output, &out, sizeof out);
        *outputSize = sizeof out;
    }
    traceCall(connect, index, input ? &in : nullptr, status);
    return status;
}

}  // extern "C"
