/*
 * Keeps per-channel levels and their range in memory and answers the level interface from them.
 * Init must succeed before the range is read, as the constructor does not set it.
 */
#include "driver/adapter/level_node.h"

#include "driver/adapter/pool_tags.h"

CLevelNode::CLevelNode(PUNKNOWN outerUnknown, ULONG id, ULONG kind) : CAudioNode(outerUnknown, id, kind) {}

NTSTATUS CLevelNode::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    // The base class answers first; the table adds only the two interfaces this class brings in.
    if (NT_SUCCESS(CAudioNode::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object,
                           {{&IID_IAudioLevel, static_cast<IAudioLevel*>(this)},
                            {&IID_INodeEndpointType, static_cast<INodeEndpointType*>(this)}});
}

NTSTATUS CLevelNode::GetLevel(ULONG channel, PLONG level) { return levels_.Get(channel, level); }

NTSTATUS CLevelNode::SetLevel(ULONG channel, LONG level) { return levels_.Set(channel, level); }

NTSTATUS CLevelNode::GetRange(PLONG maximum, PLONG minimum, PLONG step) {
    if (maximum == nullptr || minimum == nullptr || step == nullptr) return STATUS_INVALID_PARAMETER;
    *maximum = maximum_;
    *minimum = minimum_;
    *step = step_;
    return STATUS_SUCCESS;
}

NTSTATUS CLevelNode::GetChannelCount(PULONG count) {
    if (count == nullptr) return STATUS_INVALID_PARAMETER;
    *count = ReportedChannelCount();
    return STATUS_SUCCESS;
}

NTSTATUS CLevelNode::Init(ULONG sourceId, ULONG channelCount, LONG maximum, LONG minimum, LONG step) {
    // The allocation comes first, so a failure leaves the range members untouched.
    NTSTATUS status = levels_.Init(channelCount, PagedPool, pool_tags::kLevelValues);
    if (!NT_SUCCESS(status)) return status;
    maximum_ = maximum;
    minimum_ = minimum;
    step_ = step;
    return SetSingleSource(sourceId);
}

NTSTATUS CLevelNode::SetEndpointType(ULONG endpointType, PCALLBACK_OBJECT) {
    // Relaxed order is enough: the value stands alone and guards no other data. The next
    // GetChannelCount picks it up through ReportedChannelCount.
    endpointType_.store(endpointType, std::memory_order_relaxed);
    return STATUS_SUCCESS;
}
