// The number of value bytes a record actually holds: its reported size, at
// most SMC_VALUE_BYTES. Decoders, printers and writers are given this, never
// the reported size itself, which may be anything up to 2^32 - 1.
#pragma once

#include "smc.h"

namespace orvex::smc {

constexpr int heldBytes(uint32_t size) { return size < SMC_VALUE_BYTES ? static_cast<int>(size) : SMC_VALUE_BYTES; }
// The decoders' C interface takes the size as an int: a negative one holds nothing.
constexpr int heldBytes(int size) { return size < 0 ? 0 : heldBytes(static_cast<uint32_t>(size)); }
inline int heldBytes(const SMCValue &value) { return heldBytes(value.size); }

// The held bytes as an unsigned number, most significant first, read as the
// access layer's _strtoul reads it (a count, a ui8 to ui32).
inline uint32_t unsignedValue(const SMCValue &value) { return _strtoul(value.bytes, heldBytes(value), 10); }

}  // namespace orvex::smc
