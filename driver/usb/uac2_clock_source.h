#pragma once
// CUac2ClockSource: a version 2.0 clock source. It lists the device's
// discrete sampling rates (RANGE of the sampling-frequency control), sets
// the current one for the streams and tells whether the clock is valid. Its
// one node, CUacClockNode, keeps the rate list; the node's current rate
// changes only when the device took it. PASSIVE_LEVEL.
#include "driver/adapter/clock_node.h"
#include "driver/usb/uac_entity.h"

class CUac2ClockSource : public CUacEntity, public IUacClockSource {
public:
    static constexpr ULONG kMinLength = 8;

    CUac2ClockSource(PUNKNOWN outerUnknown, ULONG provisionalId);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) override;
    NTSTATUS BuildNodes(CAudioHal* hal);

    // IUacClockSource
    NTSTATUS GetRates(PULONG count, PULONG rates) override;
    NTSTATUS GetRateCount(PULONG count) override;
    NTSTATUS SetCurrentRate(ULONG rate) override;
    NTSTATUS GetCurrentRate(PULONG rate) override;
    NTSTATUS IsValid(PUCHAR valid) override;

private:
    char refusal_[96] = {};  // the node's refusal, for the walk's line
};

class CUacClockNode : public CClockNode {
public:
    CUacClockNode(PUNKNOWN outerUnknown, ULONG id);

    // The clock's rates (at least one, every subrange a single rate, at
    // most kMaxRates: more fail with STATUS_INSUFFICIENT_RESOURCES, as
    // SetRates answers). `announced` (when given) receives the count the
    // clock's RANGE answer gave, 0 when there was none.
    NTSTATUS Initialise(CUacEntity* clock, PULONG announced = nullptr);

    // The device first; the node's rate follows only its success.
    NTSTATUS SetCurrentRate(ULONG rate) override;
    // The device's answer.
    NTSTATUS IsValid(PUCHAR valid) override;

private:
    CUacEntity* clock_ = nullptr;  // not referenced: the clock holds this node
};
