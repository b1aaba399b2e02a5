/*
 * Keeps one static slot for each head and tail set and copies spectra in and out under a stamp of
 * what they were made from. The stamp in made_ is the gate to the rest: Keep writes the floats and
 * their count before it publishes the stamp, and CopyTo reads neither until the stamp matches. A
 * mismatch is an ordinary miss, after which the caller transforms the set and offers it to Keep.
 */
#include "driver/virtualizer/response_spectra.h"

#include <cstring>

#include "driver/virtualizer/headphone_tables.h"
#include "driver/virtualizer/headphonefir.h"
#include "platform/dsp/cpu_features.h"

namespace response_spectra {
namespace {

namespace ht = headphone_tables;

constexpr size_t kPartitionFrames = HEADPHONEFIR_N;
constexpr size_t kSpectrumFloats = CHeadphoneFir::kSpectrum;
constexpr size_t kHeadFloats = ht::kHeadResponses * (ht::kHeadLength / kPartitionFrames) * kSpectrumFloats;
// Sized for the longest tail; a shorter one fills only part, which is why a slot has floats_
// beside capacity_.
constexpr size_t kTailFloats = ht::kTailResponses * (ht::kMaxTailLength / kPartitionFrames) * kSpectrumFloats;

// A slot with room for `Floats`, in zero pages until a set is kept there.
template <size_t Floats>
struct SlotOf : Slot {
    SlotOf() : Slot(spectra, Floats) {}
    float spectra[Floats];
};

// About 3.2 MB in all.
SlotOf<kHeadFloats> g_heads[ht::kRooms][ht::kAngles];
SlotOf<kTailFloats> g_tails[ht::kRooms][ht::kFamilies];

size_t TotalFloats(auto parts) {
    size_t total = 0;
    for (const auto& part : parts) total += part.size();
    return total;
}

}  // namespace

ULONG MadeFromNow() {
    const bool avx2 = dsp::ActiveInstructionSet() == dsp::InstructionSet::Avx2;
    // The low bit tells the instruction set, the rest counts installs: 3 installs give 7 with AVX2
    // and 6 without.
    return ht::Installs() << 1 | (avx2 ? 1u : 0u);
}

bool Slot::CopyTo(ULONG madeFrom, std::initializer_list<std::span<float>> parts) const {
    // The + 1 keeps stamp 0 (no install, no AVX2) apart from an empty slot. The stamp is tested
    // first because floats_ may be read only after the acquire load has matched.
    if (made_.load(std::memory_order_acquire) != madeFrom + 1 || TotalFloats(parts) != floats_) return false;
    const float* from = storage_;
    for (std::span<float> part : parts) {
        std::memcpy(part.data(), from, part.size_bytes());
        from += part.size();
    }
    return true;
}

void Slot::Keep(ULONG madeFrom, std::initializer_list<std::span<const float>> parts) {
    const size_t floats = TotalFloats(parts);
    // The size is tested before the flag is taken, so neither early return leaves this thread
    // holding it.
    if (floats > capacity_ || keeping_.test_and_set(std::memory_order_acquire)) return;
    // A slot already holding this set may have readers copying it.
    if (made_.load(std::memory_order_relaxed) != madeFrom + 1) {
        made_.store(0, std::memory_order_relaxed);
        float* to = storage_;
        for (std::span<const float> part : parts) {
            std::memcpy(to, part.data(), part.size_bytes());
            to += part.size();
        }
        floats_ = floats;
        // Stored last with release, so a CopyTo that loads this value also sees the floats and
        // their count.
        made_.store(madeFrom + 1, std::memory_order_release);
    }
    keeping_.clear(std::memory_order_release);
}

Slot& HeadSlot(ULONG room, ULONG angle) { return g_heads[room][angle]; }
Slot& TailSlot(ULONG room, ULONG family) { return g_tails[room][family]; }

}  // namespace response_spectra
