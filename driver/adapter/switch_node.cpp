/*
 * Keeps one on/off value per channel for an audio node and serves it through IAudioSwitch. Init
 * sizes the value store and then sets the node's single source; reads and writes go straight to
 * that store and touch no device. The endpoint type is kept beside the values and affects only the
 * channel count reported.
 */
#include "driver/adapter/switch_node.h"

#include "driver/adapter/pool_tags.h"

CBoolNode::CBoolNode(PUNKNOWN outerUnknown, ULONG id, ULONG kind) : CAudioNode(outerUnknown, id, kind) {}

NTSTATUS CBoolNode::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    // The base class answers first; the table serves only what it refuses.
    if (NT_SUCCESS(CAudioNode::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object,
                           {{&IID_IAudioSwitch, static_cast<IAudioSwitch*>(this)},
                            {&IID_INodeEndpointType, static_cast<INodeEndpointType*>(this)}});
}

NTSTATUS CBoolNode::GetValue(ULONG channel, PUCHAR value) { return values_.Get(channel, value); }

NTSTATUS CBoolNode::SetValue(ULONG channel, UCHAR value) { return values_.Set(channel, value); }

NTSTATUS CBoolNode::GetChannelCount(PULONG count) {
    if (count == nullptr) return STATUS_INVALID_PARAMETER;
    *count = ReportedChannelCount();
    return STATUS_SUCCESS;
}

NTSTATUS CBoolNode::Init(ULONG sourceId, ULONG channelCount) {
    return InitValues(sourceId, channelCount, NonPagedPool, pool_tags::kSwitchValues);
}

NTSTATUS CBoolNode::InitValues(ULONG sourceId, ULONG channelCount, POOL_TYPE poolType, ULONG tag) {
    NTSTATUS status = values_.Init(channelCount, poolType, tag);
    // Skipped when the store fails to initialise, and that status is returned.
    if (NT_SUCCESS(status)) status = SetSingleSource(sourceId);
    return status;
}

NTSTATUS CBoolNode::SetEndpointType(ULONG endpointType, PCALLBACK_OBJECT) {
    endpointType_.store(endpointType, std::memory_order_relaxed);
    return STATUS_SUCCESS;
}
