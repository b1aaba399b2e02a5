/*
 * Detects the vector set on first use, keeps it in one shared atomic that is read at each kernel
 * choice, and lets a caller change it.
 */
#include "platform/dsp/cpu_features.h"

#include <atomic>

#include "platform/kernel/fp_state.h"

namespace dsp {
namespace {

InstructionSet Detect() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? InstructionSet::Avx2
                                                                            : InstructionSet::Sse2;
}

std::atomic<InstructionSet>& Active() {
    static std::atomic<InstructionSet> active{Detect()};
    return active;
}

}  // namespace

InstructionSet ActiveInstructionSet() { return Active().load(std::memory_order_relaxed); }

bool UseAvx2(const char* what) {
    if (ActiveInstructionSet() != InstructionSet::Avx2) return false;
    kernel::RequireAvxRegisters(what);
    return true;
}

InstructionSet LimitInstructionSet(InstructionSet limit) {
    // Detects afresh rather than reading the stored value, so a later Avx2 limit can lift an
    // earlier Sse2 one. The comparison relies on Sse2 being declared before Avx2.
    const InstructionSet available = Detect();
    const InstructionSet chosen = limit < available ? limit : available;
    Active().store(chosen);
    return chosen;
}

}  // namespace dsp
