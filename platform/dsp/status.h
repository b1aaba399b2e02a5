#pragma once
// Result of every operation of the signal-processing kit. Callers in the driver
// record it; a failing operation leaves its outputs and state untouched.

namespace dsp {

enum class Status : int {
    Ok = 0,
    NullPointer = -1,   // a required pointer was null
    BadSize = -2,       // a length, order or tap count out of range
    NoMemory = -3,      // the host allocator returned null
    BadArgument = -4,   // a factor, phase or coefficient the operation cannot use
};

}  // namespace dsp
