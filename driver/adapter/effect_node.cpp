#include "driver/adapter/effect_node.h"

CEffectNode23::CEffectNode23(PUNKNOWN outerUnknown, ULONG id) : CAudioNode(outerUnknown, id, kNodeKindEffect) {}

NTSTATUS CEffectNode23::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CAudioNode::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IEffectSwitch, static_cast<IEffectSwitch*>(this)}});
}

NTSTATUS CEffectNode23::GetIdentity(GUID* identity) {
    if (identity == nullptr) return STATUS_INVALID_PARAMETER;
    *identity = identity_;
    return STATUS_SUCCESS;
}

NTSTATUS CEffectNode23::SetEnable(UCHAR enable) {
    enable_ = enable;
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS CEffectNode23::GetEnable(PUCHAR enable) {
    if (enable == nullptr) return STATUS_UNSUCCESSFUL;
    *enable = enable_;
    return STATUS_SUCCESS;
}

NTSTATUS CEffectNode23::GetParameterCount(PULONG count) {
    if (count == nullptr) return STATUS_INVALID_PARAMETER;
    *count = parameterCount_;
    return STATUS_SUCCESS;
}

NTSTATUS CEffectNode23::GetParameters(ULONG, ULONG, PULONG) { return STATUS_INVALID_PARAMETER; }
NTSTATUS CEffectNode23::SetParameters(ULONG, ULONG, const ULONG*) { return STATUS_INVALID_PARAMETER; }
NTSTATUS CEffectNode23::GetParameterInfo(ULONG, PULONG) { return STATUS_INVALID_PARAMETER; }

NTSTATUS CEffectNode23::Init(ULONG sourceId) { return SetSingleSource(sourceId); }
