// Driver-call trace: with SMC_TRACE=PATH every call into the stand-in
// appends one line of blank-separated name=value fields to PATH, which must
// be a regular file (made 0644 if missing) and not a symbolic link. A target
// that cannot be used gets one line on standard error, and tracing stays off
// while SMC_TRACE names it.
#pragma once

#include <IOKit/IOKitLib.h>

#include <cstdint>

namespace orvex::platform {

struct SmcBlock;

// op=call: one IOConnectMethodStructureIStructureO; `in` may be null.
void traceCall(io_connect_t connection, uint32_t method, const SmcBlock *in, kern_return_t status);
// op=open / op=close: a connection's lifetime.
void traceOpen(io_connect_t connection, kern_return_t status);
void traceClose(io_connect_t connection, kern_return_t status);

}  // namespace orvex::platform
