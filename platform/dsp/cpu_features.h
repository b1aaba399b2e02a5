#pragma once
// Which vector instruction set the kit's kernels use. SSE2 is always there on
// x86-64; AVX2 with FMA is used when the processor reports both. A host (or a
// test) may hold the kit to SSE2.

namespace dsp {

enum class InstructionSet { Sse2, Avx2 };

InstructionSet ActiveInstructionSet();
// Limits the kit to `limit` or below; returns the set now in use.
InstructionSet LimitInstructionSet(InstructionSet limit);
// Whether the kernel `what` runs its AVX2 form now. Asks the platform first
// (kernel::RequireAvxRegisters): in kernel context without an AVX save it
// fails loudly rather than corrupt a user thread's registers.
bool UseAvx2(const char* what);

}  // namespace dsp
