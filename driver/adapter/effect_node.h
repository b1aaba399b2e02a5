#pragma once
// The base of the effect units (kind 23): an identity, an enable byte and a
// parameter count that the units set, and a kernel mutex for their use. The
// base's answers are those of a unit that has not said otherwise.
#include "driver/adapter/audio_node.h"
#include "driver/adapter/kernel_mutex.h"

class CEffectNode23 : public CAudioNode, public IEffectSwitch {
public:
    CEffectNode23(PUNKNOWN outerUnknown, ULONG id);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS GetIdentity(GUID* identity) override;
    // Stores the byte, then STATUS_UNSUCCESSFUL: every unit overrides it.
    NTSTATUS SetEnable(UCHAR enable) override;
    // A null pointer: STATUS_UNSUCCESSFUL.
    NTSTATUS GetEnable(PUCHAR enable) override;
    NTSTATUS GetParameterCount(PULONG count) override;
    NTSTATUS GetParameters(ULONG first, ULONG count, PULONG values) override;
    NTSTATUS SetParameters(ULONG first, ULONG count, const ULONG* values) override;
    NTSTATUS GetParameterInfo(ULONG index, PULONG info) override;
    NTSTATUS Init(ULONG sourceId) override;

protected:
    GUID identity_;
    UCHAR enable_;
    ULONG parameterCount_;
    CKernelMutex mutex_;
};
