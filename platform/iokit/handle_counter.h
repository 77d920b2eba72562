// Handles for the stand-in's objects. Each is the last one given plus a
// step, skipping 0 (no object) and any handle still in use, so a handle
// never aliases a live object, even once the counter has wrapped.
#pragma once

#include <IOKit/IOKitLib.h>

#include <bit>
#include <cstdint>

namespace orvex::platform {

class HandleCounter {
public:
    constexpr HandleCounter(mach_port_t last, mach_port_t step) : last_(last), step_(step) {}

    // The next handle for which `inUse(handle)` is false, or IO_OBJECT_NULL
    // when every handle the step reaches is taken.
    template <typename InUse>
    mach_port_t next(InUse inUse) {
        // The step reaches 2^32 / 2^(trailing zero bits) handles before it repeats.
        const uint64_t reachable = step_ ? (uint64_t{1} << 32) >> std::countr_zero(step_) : 1;
        for (uint64_t tried = 0; tried < reachable; ++tried) {
            last_ += step_;
            if (last_ != IO_OBJECT_NULL && !inUse(last_)) return last_;
        }
        return IO_OBJECT_NULL;
    }

private:
    mach_port_t last_;
    mach_port_t step_;
};

}  // namespace orvex::platform
