#pragma once
// The clock node: the sample rates (Hz) a clock offers and the current one.
// Not exposed to Windows as a node.
#include <atomic>

#include "driver/adapter/audio_node.h"

class CClockNode : public CAudioNode, public IAudioClock {
public:
    CClockNode(PUNKNOWN outerUnknown, ULONG id);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS GetRates(PULONG count, PULONG rates) override;
    ULONG GetRateCount() override { return rateCount_; }
    NTSTATUS SetCurrentRate(ULONG rate) override;
    NTSTATUS GetCurrentRate(PULONG rate) override;
    NTSTATUS IsValid(PUCHAR valid) override;
    // At most 30 rates, present; else STATUS_INSUFFICIENT_RESOURCES. Clears
    // the sources.
    NTSTATUS SetRates(ULONG count, const ULONG* rates) override;

    static constexpr ULONG kMaxRates = 30;

private:
    PoolArray<ULONG> rates_;
    ULONG rateCount_;
    // Set by each stream's start (render and capture share a clock, each on
    // its own thread) while another request reads it: one atomic value.
    std::atomic<ULONG> currentRate_{0};
};
