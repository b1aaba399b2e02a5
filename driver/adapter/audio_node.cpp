#include "driver/adapter/audio_node.h"

#include <algorithm>
#include <cstring>

#include "driver/adapter/pool_tags.h"

CAudioNode::CAudioNode(PUNKNOWN outerUnknown, ULONG id, ULONG kind)
    : CUnknown(outerUnknown), id_(id), kind_(kind) {}

NTSTATUS CAudioNode::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    return AnswerFromTable(iid, object,
                           {{&IID_IUnknown, static_cast<IAudioNode*>(this)},
                            {&IID_IAudioNode, static_cast<IAudioNode*>(this)}});
}

NTSTATUS CAudioNode::GetSourceIds(PULONG count, PULONG ids) {
    if (count == nullptr || ids == nullptr) return STATUS_INVALID_PARAMETER;
    *count = std::min(*count, sourceCount_);
    if (*count != 0) std::memcpy(ids, sourceIds_.Get(), *count * sizeof(ULONG));
    return STATUS_SUCCESS;
}

NTSTATUS CAudioNode::ApplyAll(ULONG) { return STATUS_SUCCESS; }
NTSTATUS CAudioNode::SaveAll() { return STATUS_SUCCESS; }
NTSTATUS CAudioNode::Start() { return STATUS_SUCCESS; }
NTSTATUS CAudioNode::Stop() { return STATUS_SUCCESS; }

NTSTATUS CAudioNode::SetSourceIds(ULONG count, const ULONG* ids) { return ReplaceSources(count, ids); }

NTSTATUS CAudioNode::ReplaceSources(ULONG count, const ULONG* ids) {
    if (count != 0 && ids == nullptr) return STATUS_INVALID_PARAMETER;
    if (!sourceIds_.AllocateCopy(PagedPool, pool_tags::kNodeSources, count, ids))
        return STATUS_INSUFFICIENT_RESOURCES;
    sourceCount_ = count;
    storedSourceCount_ = count;
    return STATUS_SUCCESS;
}

NTSTATUS CAudioNode::CopySourceIds(ULONG count, const ULONG* ids) {
    if (ids == nullptr || count != storedSourceCount_) return STATUS_INVALID_PARAMETER;
    if (count != 0) std::memcpy(sourceIds_.Get(), ids, count * sizeof(ULONG));
    return STATUS_SUCCESS;
}

ULONG ChannelCountForEndpoint(ULONG channelCount, ULONG endpointType) {
    constexpr ULONG kFullCountTypes[] = {0 /* Stream */, 1 /* SPK */, 4 /* HDMI */, 6 /* Line */};
    if (std::find(std::begin(kFullCountTypes), std::end(kFullCountTypes), endpointType) != std::end(kFullCountTypes))
        return channelCount;
    return std::min<ULONG>(channelCount, 2);
}
