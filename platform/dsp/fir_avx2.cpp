// Built with AVX2 and FMA; called only when the processor has them.
#include "platform/dsp/fir_filter.h"
#include "platform/dsp/fir_kernel.h"

namespace dsp::fir_avx2 {

void Block(const float* reversedTaps, int tapCount, const float* history, float* output, int count) {
    FirBlock<Avx2Ops>(reversedTaps, tapCount, history, output, count);
}

}  // namespace dsp::fir_avx2
