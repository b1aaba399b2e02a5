#include "driver/adapter/channel_config_node.h"

#include "driver/adapter/pool_tags.h"
#include "driver/adapter/value_list.h"

CChannelConfigNode::CChannelConfigNode(PUNKNOWN outerUnknown, ULONG id)
    : CAudioNode(outerUnknown, id, kNodeKindChannelConfig) {}

NTSTATUS CChannelConfigNode::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CAudioNode::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IChannelConfig, static_cast<IChannelConfig*>(this)}});
}

NTSTATUS CChannelConfigNode::GetCurrent(PULONG value) {
    if (value == nullptr) return STATUS_INVALID_PARAMETER;
    *value = Current();
    return STATUS_SUCCESS;
}

NTSTATUS CChannelConfigNode::GetList(PULONG count, PULONG values) {
    return CopyValuesOut(values_.Get(), count_, count, values);
}

NTSTATUS CChannelConfigNode::Select(ULONG value) {
    if (!Offers(value)) return STATUS_INVALID_PARAMETER;
    if (value == Current()) return STATUS_SUCCESS;
    StoreCurrent(value);
    RaiseChanged();
    return NotifyListeners(value, nullptr);
}

bool CChannelConfigNode::Offers(ULONG value) const { return ListContains(values_.Get(), count_, value); }

NTSTATUS CChannelConfigNode::NotifyListeners(ULONG value, PCALLBACK_OBJECT callbackObject) {
    return listeners_.NotifyEach(
        [&](INodeEndpointType* listener) { return listener->SetEndpointType(value, callbackObject); });
}

NTSTATUS CChannelConfigNode::AddListener(INodeEndpointType* listener) { return listeners_.Add(listener); }

NTSTATUS CChannelConfigNode::Init(ULONG sourceId, ULONG count, const ULONG* values) {
    if (count == 0 || count > kMaxConfigurations || values == nullptr) return STATUS_INVALID_PARAMETER;
    PoolArray<ULONG> newValues;
    if (!newValues.AllocateCopy(PagedPool, pool_tags::kTerminalData, count, values) ||
        !listeners_.Create(pool_tags::kTerminalData))
        return STATUS_INSUFFICIENT_RESOURCES;
    values_.Swap(newValues);
    count_ = count;
    StoreCurrent(values[0]);
    return SetSingleSource(sourceId);
}
