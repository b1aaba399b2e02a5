#include "driver/usb/uac_channel_config_node.h"

#include "driver/adapter/audio_hal.h"
#include "driver/usb/node_builder.h"
#include "driver/usb/unit_persistence.h"

namespace {

constexpr ULONG kMaxTerminalConfigurations = 5;

}  // namespace

CUacChannelConfigNode::CUacChannelConfigNode(PUNKNOWN outerUnknown, ULONG id) : CChannelConfigNode(outerUnknown, id) {}

NTSTATUS CUacChannelConfigNode::Initialise(CUacEntity* terminal, PDEVICE_OBJECT device, CAudioHal* hal) {
    PAGED_CODE();
    terminal_ = terminal;
    device_ = device;
    hal_ = hal;
    Released<IUacTerminal> entity(QueryAs<IUacTerminal>(terminal, IID_IUacTerminal));
    if (!entity) return STATUS_INVALID_PARAMETER;
    ULONG count = 0;
    if (!NT_SUCCESS(entity->GetTypeCount(&count)) || count == 0 || count > kMaxTerminalConfigurations)
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG types[kMaxTerminalConfigurations] = {};
    ULONG listed = kMaxTerminalConfigurations;
    NTSTATUS status = entity->GetTypes(&listed, types);
    if (NT_SUCCESS(status)) status = Init(0, listed, types);
    if (!NT_SUCCESS(status)) return status;
    ULONG current = types[0];
    entity->GetType(&current);
    ULONG stored = current;
    // A stored configuration the terminal does not offer is not taken up.
    if (unit_persistence::ReadNodeValue(device_, GetId(), &stored, sizeof(stored)) && Offers(stored)) current = stored;
    StoreCurrent(current);
    return STATUS_SUCCESS;
}

NTSTATUS CUacChannelConfigNode::GetCurrent(PULONG value) {
    if (value == nullptr) return STATUS_INVALID_PARAMETER;
    Released<IUacTerminal> entity(QueryAs<IUacTerminal>(terminal_, IID_IUacTerminal));
    if (!entity) return STATUS_INVALID_PARAMETER;
    const NTSTATUS status = entity->GetType(value);
    if (NT_SUCCESS(status)) StoreCurrent(*value);
    return status;
}

// Re-registration and the listeners' restore; the layers that answer no
// topology interface skip the re-registration and the event. The
// re-registration is told the terminal's id: a layer without a status path
// re-evaluates that terminal (its jacks, every filter) instead. A rollback
// tells the listeners whatever the re-registration answered, since some may
// already have taken the new type.
NTSTATUS CUacChannelConfigNode::Announce(ULONG value, AnnounceFailure onFailure) {
    RaiseChanged();
    Released<IAudioHalTopology> topology(QueryAs<IAudioHalTopology>(static_cast<IAdapterCommon*>(hal_),
                                                                   IID_IAudioHalTopology));
    PCALLBACK_OBJECT callbackObject = nullptr;
    NTSTATUS status = STATUS_SUCCESS;
    if (topology) {
        status = topology->ReinstallChangedSubdevices(reinterpret_cast<PVOID>(ULONG_PTR{terminal_->GetId()}));
        if (NT_SUCCESS(status)) status = topology->GetCallbackObject(&callbackObject);
        if (!NT_SUCCESS(status) && onFailure == AnnounceFailure::Stop) return status;
        if (callbackObject == nullptr) topology->GetCallbackObject(&callbackObject);
    }
    const NTSTATUS notified = NotifyListeners(value, callbackObject);
    return NT_SUCCESS(status) ? notified : status;
}

NTSTATUS CUacChannelConfigNode::Select(ULONG value) {
    PAGED_CODE();
    Released<IUacTerminal> entity(QueryAs<IUacTerminal>(terminal_, IID_IUacTerminal));
    if (!entity) return STATUS_INVALID_PARAMETER;
    // One selection at a time, and none while the status path re-evaluates
    // the filters: the current value is read under the lock too.
    KernelMutexScope serialised(hal_->SubdeviceLock());
    const ULONG previous = Current();
    if (value == previous) return STATUS_SUCCESS;
    NTSTATUS status = entity->SelectType(value);
    if (!NT_SUCCESS(status)) return status;
    StoreCurrent(value);
    status = Announce(value, AnnounceFailure::Stop);
    if (NT_SUCCESS(status)) {
        unit_persistence::WriteNodeValue(device_, GetId(), &value, sizeof(value));
        return STATUS_SUCCESS;
    }
    // Put the terminal, the filters and the listeners back on the old type.
    StoreCurrent(previous);
    entity->SelectType(previous);
    Announce(previous, AnnounceFailure::Continue);
    return status;
}

NTSTATUS CUacChannelConfigNode::ApplyAll(ULONG) {
    Released<IUacTerminal> entity(QueryAs<IUacTerminal>(terminal_, IID_IUacTerminal));
    if (!entity) return STATUS_INVALID_PARAMETER;
    KernelMutexScope serialised(hal_->SubdeviceLock());
    return entity->SelectType(Current());
}

NTSTATUS CUacChannelConfigNode::SaveAll() {
    PAGED_CODE();
    Released<IUacTerminal> entity(QueryAs<IUacTerminal>(terminal_, IID_IUacTerminal));
    if (!entity) return STATUS_INVALID_PARAMETER;
    KernelMutexScope serialised(hal_->SubdeviceLock());
    ULONG type = 0;
    NTSTATUS status = entity->GetType(&type);
    if (!NT_SUCCESS(status) || type == Current()) return status;
    unit_persistence::WriteNodeValue(device_, GetId(), &type, sizeof(type));
    status = Select(type);
    StoreCurrent(type);
    return status;
}
