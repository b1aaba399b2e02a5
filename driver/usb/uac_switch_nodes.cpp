#include "driver/usb/uac_switch_nodes.h"

#include "driver/usb/channel_restore.h"
#include "driver/usb/hal_event.h"
#include "driver/usb/node_builder.h"
#include "driver/usb/unit_persistence.h"

CUacSwitchNode::CUacSwitchNode(PUNKNOWN outerUnknown, ULONG id, ULONG kind, SwitchSetForm form)
    : CBoolNode(outerUnknown, id, kind), form_(form) {}

NTSTATUS CUacSwitchNode::InitBoolean(CUacEntity* featureUnit, UCHAR selector, PDEVICE_OBJECT device) {
    PAGED_CODE();
    Released<IFeatureUnitSwitch> unit(QueryAs<IFeatureUnitSwitch>(featureUnit, IID_IFeatureUnitSwitch));
    if (!unit) return STATUS_INVALID_PARAMETER;
    ULONG count = 0;
    NTSTATUS status = unit->GetChannelCount(selector, &count);
    if (!NT_SUCCESS(status)) return status;
    status = Init(0, count);
    if (!NT_SUCCESS(status)) return status;
    featureUnit_ = featureUnit;
    selector_ = selector;
    device_ = device;
    unit_persistence::LoadChannelValues<UCHAR>(*unit.get(), selector, count, device_, GetId(), EndpointType(),
                                              [this](ULONG c, UCHAR value) { values_.Set(c, value); });
    return STATUS_SUCCESS;
}

NTSTATUS CUacSwitchNode::GetValue(ULONG channel, PUCHAR value) {
    if (channel >= ReportedChannelCount()) return STATUS_INVALID_PARAMETER;
    return CBoolNode::GetValue(channel, value);
}

NTSTATUS CUacSwitchNode::SetValue(ULONG channel, UCHAR value) {
    PAGED_CODE();
    KernelMutexScope hold(deviceLock_);
    if (channel >= ReportedChannelCount()) return STATUS_INVALID_PARAMETER;
    return SetOneChannel(channel, value);
}

NTSTATUS CUacSwitchNode::SetOneChannel(ULONG channel, UCHAR value) {
    Released<IFeatureUnitSwitch> unit(QueryAs<IFeatureUnitSwitch>(featureUnit_, IID_IFeatureUnitSwitch));
    if (!unit) return STATUS_INVALID_PARAMETER;
    const NTSTATUS status = unit->SetControl(selector_, channel, value);
    if (NT_SUCCESS(status) || form_ == SwitchSetForm::KeepAlways) {
        values_.Set(channel, value);
        Persist(channel, value);
    }
    return status;
}

NTSTATUS CUacSwitchNode::ApplyAll(ULONG) {
    PAGED_CODE();
    KernelMutexScope hold(deviceLock_);
    return ApplyChannels(values_, [this](ULONG c, UCHAR value) { SetOneChannel(c, value); });
}

NTSTATUS CUacSwitchNode::SaveAll() {
    PAGED_CODE();
    Released<IFeatureUnitSwitch> unit(QueryAs<IFeatureUnitSwitch>(featureUnit_, IID_IFeatureUnitSwitch));
    if (!unit) return STATUS_INVALID_PARAMETER;
    KernelMutexScope hold(deviceLock_);
    for (ULONG c = 0; c < values_.ChannelCount(); ++c) {
        UCHAR value = 0;
        const NTSTATUS status = unit->GetControl(selector_, c, &value);
        if (!NT_SUCCESS(status)) return status;
        values_.Set(c, value);
        Persist(c, value);
    }
    return STATUS_SUCCESS;
}

NTSTATUS CUacSwitchNode::SetEndpointType(ULONG endpointType, PCALLBACK_OBJECT callbackObject) {
    PAGED_CODE();
    {
        KernelMutexScope hold(deviceLock_);
        CBoolNode::SetEndpointType(endpointType, nullptr);
        RestoreChannels(device_, GetId(), endpointType, ReportedChannelCount(), values_,
                        [this](ULONG c, UCHAR value) { SetOneChannel(c, value); });
    }
    PublishControlChange(callbackObject, GetId());
    return STATUS_SUCCESS;
}

void CUacSwitchNode::Persist(ULONG channel, UCHAR value) {
    unit_persistence::WriteChannelValue(device_, GetId(), EndpointType(), channel, &value, sizeof(value));
}

CUacInputMuteNode::CUacInputMuteNode(PUNKNOWN outerUnknown, ULONG id)
    : CUacSwitchNode(outerUnknown, id, kNodeKindMute, SwitchSetForm::KeepAlways) {}

NTSTATUS CUacInputMuteNode::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CUacSwitchNode::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_ISelectorInput, static_cast<ISelectorInput*>(this)}});
}

NTSTATUS CUacInputMuteNode::SelectionChanging(ULONG, ULONG) { return STATUS_SUCCESS; }

NTSTATUS CUacInputMuteNode::SetSelectedInput(ULONG selection) {
    selectedInput_.store(selection, std::memory_order_relaxed);
    return STATUS_SUCCESS;
}

NTSTATUS CUacInputMuteNode::SetInputNumber(ULONG input) {
    inputNumber_.store(input, std::memory_order_relaxed);
    return STATUS_SUCCESS;
}
