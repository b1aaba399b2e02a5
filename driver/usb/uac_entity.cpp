#include "driver/usb/uac_entity.h"

#include <algorithm>
#include <cstring>

#include "driver/adapter/list_element.h"
#include "driver/usb/usb_pool_tags.h"

namespace {

// Kinds whose first source is set by linking and chaining (chaining also
// takes kind 24).
constexpr ULONG kLinkedKinds[] = {1, 2, 3, 6, 7, 8, 9, 10, 11, 13, 15, 18, 19, 20, 22, 23};
constexpr ULONG kChainedKinds[] = {1, 2, 3, 6, 7, 8, 9, 10, 11, 13, 15, 18, 19, 20, 22, 23, 24};

template <size_t N>
bool IsOneOf(const ULONG (&kinds)[N], ULONG kind) {
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

// The node's first source becomes `sourceId`; the others stay.
void SetFirstSource(IAudioNode* node, ULONG sourceId) {
    constexpr ULONG kMaxKept = 16;
    ULONG ids[kMaxKept] = {};
    ULONG count = std::min<ULONG>(node->GetSourceCount(), kMaxKept);
    if (count == 0 || !NT_SUCCESS(node->GetSourceIds(&count, ids)) || count == 0) count = 1;
    ids[0] = sourceId;
    node->SetSourceIds(count, ids);
}

}  // namespace

CUacEntity::CUacEntity(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CAudioNode(outerUnknown, provisionalId, 0), entityId_(provisionalId) {}

CUacEntity::~CUacEntity() {
    PAGED_CODE();
    if (descriptor_ != nullptr) ExFreePoolWithTag(descriptor_, usb_tags::kEntity);
    ReleaseEachAndDelete(nodes_);
}

bool CUacEntity::IsClassDescriptor(const UCHAR* descriptor, ULONG available, UCHAR subtype) {
    return descriptor != nullptr && available >= 3 && descriptor[0] >= 3 && descriptor[0] <= available &&
           descriptor[1] == kCsInterface && descriptor[2] == subtype;
}

NTSTATUS CUacEntity::AttachDescriptor(const UCHAR* descriptor, ULONG available, PUNKNOWN owner) {
    if (descriptor == nullptr || owner == nullptr || available == 0 || descriptor[0] > available)
        return STATUS_INVALID_PARAMETER;
    const ULONG length = descriptor[0];
    auto* copy = static_cast<UCHAR*>(ExAllocatePoolWithTag(PagedPool, length == 0 ? 1 : length, usb_tags::kEntity));
    if (copy == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(copy, descriptor, length);
    auto* list = new (NonPagedPool, usb_tags::kEntity) CPtrList;
    if (list == nullptr) {
        ExFreePoolWithTag(copy, usb_tags::kEntity);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (descriptor_ != nullptr) ExFreePoolWithTag(descriptor_, usb_tags::kEntity);
    ReleaseEachAndDelete(nodes_);
    descriptor_ = copy;
    descriptorLength_ = length;
    nodes_ = list;
    owner_ = owner;
    return STATUS_SUCCESS;
}

NTSTATUS CUacEntity::GetNodeForControl(UCHAR, ULONG, PULONG nodeId) {
    if (nodeId == nullptr || ListCount(nodes_) != 1) return STATUS_UNSUCCESSFUL;
    return GetLastNodeId(nodeId);
}

NTSTATUS CUacEntity::GetNode(ULONG index, IAudioNode** node) {
    if (nodes_ == nullptr || node == nullptr) return STATUS_UNSUCCESSFUL;
    return ListElement(nodes_, index, node);
}

NTSTATUS CUacEntity::GetNodeCount(PULONG count) {
    if (nodes_ == nullptr || count == nullptr) return STATUS_UNSUCCESSFUL;
    *count = ListCount(nodes_);
    return STATUS_SUCCESS;
}

NTSTATUS CUacEntity::AddNode(IAudioNode* node) {
    if (node == nullptr) return STATUS_INVALID_PARAMETER;
    if (nodes_ == nullptr) return STATUS_UNSUCCESSFUL;
    node->AddRef();
    if (nodes_->AddTail(node) != nullptr) return STATUS_SUCCESS;
    node->Release();
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS CUacEntity::GetLastNodeId(PULONG id) {
    const ULONG count = ListCount(nodes_);
    if (id == nullptr || count == 0) return STATUS_UNSUCCESSFUL;
    IAudioNode* last = nullptr;
    if (!NT_SUCCESS(ListElement(nodes_, count - 1, &last))) return STATUS_UNSUCCESSFUL;
    *id = last->GetId();
    return STATUS_SUCCESS;
}

NTSTATUS CUacEntity::LinkFirstNode(ULONG count, const ULONG* ids) {
    IAudioNode* first = nullptr;
    if (ids == nullptr || count == 0 || !NT_SUCCESS(ListElement(nodes_, 0, &first))) return STATUS_UNSUCCESSFUL;
    const ULONG kind = first->GetKind();
    if (kind == kNodeKindSelector || kind == kNodeKindSum) {
        first->SetSourceIds(count, ids);  // refused unless the count is the node's own
    } else if (IsOneOf(kLinkedKinds, kind)) {
        SetFirstSource(first, ids[0]);
    }
    return STATUS_SUCCESS;
}

void CUacEntity::ChainNodes() {
    const ULONG count = ListCount(nodes_);
    IAudioNode* node = nullptr;
    if (count == 0 || !NT_SUCCESS(ListElement(nodes_, 0, &node))) return;
    ULONG previous = node->GetId();
    for (ULONG i = 1; i < count; ++i) {
        if (!NT_SUCCESS(ListElement(nodes_, i, &node))) continue;
        const ULONG kind = node->GetKind();
        if (IsOneOf(kChainedKinds, kind)) SetFirstSource(node, previous);
        // Every output-terminal node of one terminal hangs on the same predecessor.
        if (kind != kNodeKindOutputTerminal) previous = node->GetId();
    }
}

NTSTATUS CUacEntity::SetSources(ULONG count, const UCHAR* ids) {
    constexpr ULONG kMaxUnitSources = 255;
    if (count > kMaxUnitSources) return STATUS_INVALID_PARAMETER;
    ULONG wide[kMaxUnitSources] = {};
    for (ULONG i = 0; i < count; ++i) wide[i] = ids[i];
    return ReplaceSources(count, wide);
}

IAudioNode* CUacEntity::FindNodeOfKind(ULONG kind) {
    const ULONG count = ListCount(nodes_);
    for (ULONG i = 0; i < count; ++i) {
        IAudioNode* node = nullptr;
        if (NT_SUCCESS(ListElement(nodes_, i, &node)) && node->GetKind() == kind) return node;
    }
    return nullptr;
}
