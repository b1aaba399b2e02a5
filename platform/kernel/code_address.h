#pragma once
// Where code is, for the machine's loud stops: a verifier names the routine
// that ran too long and the code that allocated a block never freed.
#include <cstddef>
#include <string>

namespace kernel {

// The return addresses into the callers of the function that calls this,
// innermost first, after leaving out `skip` of them; unused slots are null. Costs an unwind: for allocations and stops, not hot paths.
void CaptureCallers(void** frames, size_t count, size_t skip);

// "Routine file.cpp:12" when the build can name it (sanitized builds carry
// a symbolizer), else "module+0x1234" for addr2line.
std::string DescribeCodeAddress(const void* address);
// The same for a return address from CaptureCallers: the call it returns from.
std::string DescribeReturnAddress(const void* address);

}  // namespace kernel
