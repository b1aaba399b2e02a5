#include "driver/adapter/selector_node.h"

#include "driver/adapter/pool_tags.h"

CSelectorNode::CSelectorNode(PUNKNOWN outerUnknown, ULONG id)
    : CAudioNode(outerUnknown, id, kNodeKindSelector) {}

NTSTATUS CSelectorNode::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CAudioNode::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IAudioMux, static_cast<IAudioMux*>(this)}});
}

NTSTATUS CSelectorNode::GetSelection(PULONG selection) {
    if (selection == nullptr) return STATUS_INVALID_PARAMETER;
    *selection = selection_.load(std::memory_order_relaxed);
    return STATUS_SUCCESS;
}

NTSTATUS CSelectorNode::Select(ULONG selection) {
    if (selection == 0 || selection > GetSourceCount()) return STATUS_INVALID_PARAMETER;
    const ULONG previous = selection_.load(std::memory_order_relaxed);
    const NTSTATUS before =
        listeners_.NotifyEach([&](ISelectorInput* listener) { return listener->SelectionChanging(selection, previous); });
    StoreSelection(selection);
    const NTSTATUS after =
        listeners_.NotifyEach([&](ISelectorInput* listener) { return listener->SetSelectedInput(selection); });
    return NT_SUCCESS(before) ? after : before;
}

NTSTATUS CSelectorNode::GetInputCount(PULONG count) {
    if (count == nullptr) return STATUS_INVALID_PARAMETER;
    *count = GetSourceCount();
    return STATUS_SUCCESS;
}

NTSTATUS CSelectorNode::AddListener(ISelectorInput* listener) { return listeners_.Add(listener); }

NTSTATUS CSelectorNode::SetSourceIds(ULONG count, const ULONG* ids) {
    if (listeners_.Exists()) return CopySourceIds(count, ids);
    if (!listeners_.Create(pool_tags::kSelectorListeners)) return STATUS_UNSUCCESSFUL;
    const NTSTATUS status = ReplaceSources(count, ids);
    if (!NT_SUCCESS(status)) listeners_.Clear();
    return status;
}
