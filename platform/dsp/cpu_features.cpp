#include "platform/dsp/cpu_features.h"

#include <atomic>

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

InstructionSet LimitInstructionSet(InstructionSet limit) {
    const InstructionSet available = Detect();
    const InstructionSet chosen = limit < available ? limit : available;
    Active().store(chosen);
    return chosen;
}

}  // namespace dsp
