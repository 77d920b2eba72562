/*
 * IOKit stand-in: the part of the platform's driver interface that the SMC
 * access layer calls, declared afresh for Linux. Types and status values have
 * the widths and numbers the platform gives them; behaviour follows the
 * platform where callers rely on it (see iokit_stand_in.cpp).
 */
#ifndef ORVEX_PLATFORM_IOKIT_IOKITLIB_H
#define ORVEX_PLATFORM_IOKIT_IOKITLIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IOKIT_EXPORT __attribute__((visibility("default")))

typedef int kern_return_t;
typedef kern_return_t IOReturn;
typedef unsigned int mach_port_t;
typedef mach_port_t task_port_t;
typedef mach_port_t io_object_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_service_t;
typedef io_object_t io_connect_t;
typedef uint32_t IOItemCount;
typedef size_t IOByteCount;

/* Opaque matching description; IOServiceGetMatchingServices consumes it. */
typedef struct __IOMatchingDictionary *CFMutableDictionaryRef;
typedef const struct __IOMatchingDictionary *CFDictionaryRef;

#define MACH_PORT_NULL ((mach_port_t)0)
#define IO_OBJECT_NULL ((io_object_t)0)

/* Status values, as the platform numbers them. */
#define KERN_SUCCESS 0
#define KERN_INVALID_ARGUMENT 4
#define MACH_SEND_INVALID_DEST 0x10000003 /* a call on a handle that is not open */
#define kIOReturnSuccess KERN_SUCCESS
#define kIOReturnError ((IOReturn)0xe00002bc) /* general error */
#define kIOReturnNoMemory ((IOReturn)0xe00002bd)
#define kIOReturnNoResources ((IOReturn)0xe00002be)
#define kIOReturnNoDevice ((IOReturn)0xe00002c0)
#define kIOReturnNotPrivileged ((IOReturn)0xe00002c1)
#define kIOReturnBadArgument ((IOReturn)0xe00002c2)
#define kIOReturnUnsupported ((IOReturn)0xe00002c7)
#define kIOReturnIOError ((IOReturn)0xe00002ca)
#define kIOReturnNotWritable ((IOReturn)0xe00002cf)
#define kIOReturnBusy ((IOReturn)0xe00002d5)
#define kIOReturnTimeout ((IOReturn)0xe00002d6)
#define kIOReturnNotFound ((IOReturn)0xe00002f0)

/* The calling task's port. */
IOKIT_EXPORT extern mach_port_t mach_task_self_;
#define mach_task_self() mach_task_self_

IOKIT_EXPORT kern_return_t IOMasterPort(mach_port_t bootstrapPort, mach_port_t *masterPort);
IOKIT_EXPORT CFMutableDictionaryRef IOServiceMatching(const char *name);
IOKIT_EXPORT kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching,
                                                        io_iterator_t *existing);
IOKIT_EXPORT io_object_t IOIteratorNext(io_iterator_t iterator);
IOKIT_EXPORT kern_return_t IOObjectRelease(io_object_t object);
IOKIT_EXPORT kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, uint32_t type,
                                         io_connect_t *connect);
IOKIT_EXPORT kern_return_t IOServiceClose(io_connect_t connect);
IOKIT_EXPORT kern_return_t IOConnectMethodStructureIStructureO(io_connect_t connect, uint32_t index,
                                                               IOItemCount structureInputSize,
                                                               IOByteCount *structureOutputSize, void *inputStructure,
                                                               void *outputStructure);

#ifdef __cplusplus
}
#endif

#endif
