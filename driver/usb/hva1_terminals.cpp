#include "driver/usb/hva1_terminals.h"

#include "driver/adapter/audio_hal.h"
#include "driver/usb/node_builder.h"
#include "driver/usb/uac_channel_config_node.h"
#include "driver/usb/uac_terminal_nodes.h"
#include "driver/usb/unit_persistence.h"

namespace {

constexpr USHORT kWholeRegister = 0xFFFF;
constexpr USHORT kAnalogBit = 0x0002;   // register 1
constexpr USHORT kSpdifBit = 0x8000;    // register 0

struct ChipRoute {
    ULONG type;
    USHORT route;     // register 2
    USHORT analog;    // register 1 bit 1
    USHORT spdif;     // register 0 bit 15
};
constexpr ChipRoute kRoutes[] = {
    {CHva1OutputTerminal::kSpeakers, 0xE000, kAnalogBit, 0},
    {CHva1OutputTerminal::kHeadphones, 0xFFE0, kAnalogBit, 0},
    {CHva1OutputTerminal::kSpdif, 0xE7F8, 0, kSpdifBit},
};

// The fixed jacks of each type: speakers' front, centre/LFE, back and side
// pairs; one green headphone jack; one S/PDIF jack.
struct JackRow {
    ULONG channelMapping;
    ULONG color;
    ULONG connectionType;
};
constexpr JackRow kSpeakerJacks[] = {{0x3, 0x00FF00, 1}, {0xC, 0xFF8000, 1}, {0x30, 0, 1}, {0x600, 0, 1}};
constexpr JackRow kHeadphoneJack[] = {{0x3, 0x00FF00, 1}};
constexpr JackRow kSpdifJack[] = {{0x3, 0, 5}};
constexpr ULONG kGeoLocation = 1;

}  // namespace

CHva1InputTerminal::CHva1InputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacInputTerminal(outerUnknown, provisionalId, kHva1Terminals, 0) {}

ULONG CHva1InputTerminal::PinEndpointType() {
    ULONG type = 0;
    GetType(&type);
    return type;
}

CHva1OutputTerminal::CHva1OutputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacOutputTerminal(outerUnknown, provisionalId, kHva1Terminals, 0) {}

NTSTATUS CHva1OutputTerminal::Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) {
    PAGED_CODE();
    chip_ = Hva1ChipAccessOf(hal);
    if (chip_ == nullptr) return STATUS_INVALID_PARAMETER;
    offeredCount_ = 0;
    offered_[offeredCount_++] = kSpeakers;
    if (chip_->SupportHPOut() != 0) offered_[offeredCount_++] = kHeadphones;
    if (chip_->SupportSpdifOut() != 0) offered_[offeredCount_++] = kSpdif;
    eightChannels_ = chip_->Disable8ChOutSupported() == 0;
    OfferTypes(offered_, offeredCount_);
    SetCurrentType(kSpeakers);
    const NTSTATUS status = CUacOutputTerminal::Init(descriptor, available, owner, hal);
    if (!NT_SUCCESS(status)) return status;
    // The HAL's restore on power-up writes the registers again; a chip that
    // refuses them now still starts.
    ProgramChip(CurrentType());
    return STATUS_SUCCESS;
}

ULONG CHva1OutputTerminal::CurrentType() {
    ULONG type = kSpeakers;
    GetType(&type);
    return type;
}

bool CHva1OutputTerminal::Offers(ULONG type) const {
    for (ULONG k = 0; k < offeredCount_; ++k)
        if (offered_[k] == type) return true;
    return false;
}

NTSTATUS CHva1OutputTerminal::ProgramChip(ULONG type) {
    for (const ChipRoute& route : kRoutes) {
        if (route.type != type) continue;
        NTSTATUS status = chip_->WriteChipRegister(hva1_registers::kOutputRoute, route.route, kWholeRegister);
        if (NT_SUCCESS(status)) status = chip_->WriteChipRegister(hva1_registers::kLedAndRoute, route.analog, kAnalogBit);
        if (NT_SUCCESS(status)) status = chip_->WriteChipRegister(hva1_registers::kOutputControl, route.spdif, kSpdifBit);
        return status;
    }
    return STATUS_INVALID_PARAMETER;
}

NTSTATUS CHva1OutputTerminal::BuildNodes(CAudioHal* hal) {
    PAGED_CODE();
    const NTSTATUS status = TakeIdentity();
    if (!NT_SUCCESS(status)) return status;
    PDEVICE_OBJECT registry = hal->GetDeviceObject();
    // A stored type this product does not offer is not taken up.
    ULONG stored = kSpeakers;
    if (!unit_persistence::ReadTerminalType(registry, GetId(), &stored) || !Offers(stored)) stored = kSpeakers;
    SetCurrentType(stored);
    return BuildTypeNodes(hal, kHva1Terminals.nodeTag);
}

NTSTATUS CHva1OutputTerminal::SelectType(ULONG type) {
    PAGED_CODE();
    if (!Offers(type)) return STATUS_UNSUCCESSFUL;
    {
        KernelMutexScope hold(selectLock_);
        const ULONG previous = CurrentType();
        const NTSTATUS status = ProgramChip(type);
        if (!NT_SUCCESS(status)) {
            // Half-written registers would route nowhere: the old type goes back.
            ProgramChip(previous);
            return status;
        }
        SetCurrentType(type);
        Released<IAdapterCommon> adapter(QueryAs<IAdapterCommon>(Owner(), IID_IAdapterCommon));
        if (adapter) unit_persistence::WriteTerminalType(adapter->GetDeviceObject(), GetId(), type);
    }
    RefreshNodes(false, STATUS_SUCCESS);
    return STATUS_SUCCESS;
}

NTSTATUS CHva1OutputTerminal::GetJackCount(ULONG typeIndex, PULONG count) {
    if (count == nullptr || typeIndex >= offeredCount_) return STATUS_INVALID_PARAMETER;
    const ULONG type = offered_[typeIndex];
    *count = type == kSpeakers ? (eightChannels_ ? 4 : 3) : 1;
    return STATUS_SUCCESS;
}

NTSTATUS CHva1OutputTerminal::GetJacks(ULONG bytes, PVOID jacks, ULONG typeIndex) {
    ULONG count = 0;
    if (jacks == nullptr || !NT_SUCCESS(GetJackCount(typeIndex, &count))) return STATUS_INVALID_PARAMETER;
    if (ULONGLONG(bytes) < ULONGLONG(count) * sizeof(JackRecord)) return STATUS_INVALID_PARAMETER;
    const ULONG type = offered_[typeIndex];
    const JackRow* rows = type == kSpeakers ? kSpeakerJacks : type == kHeadphones ? kHeadphoneJack : kSpdifJack;
    Released<IAdapterCommon> adapter(QueryAs<IAdapterCommon>(Owner(), IID_IAdapterCommon));
    const bool forced =
        adapter && unit_persistence::ReadSwitch(adapter->GetDeviceObject(), unit_persistence::kSetJackConnect) != 0;
    const bool current = CurrentType() == type;
    auto* records = static_cast<JackRecord*>(jacks);
    for (ULONG k = 0; k < count; ++k) {
        records[k].ChannelMapping = rows[k].channelMapping;
        records[k].Color = rows[k].color;
        records[k].ConnectionType = rows[k].connectionType;
        records[k].GeoLocation = kGeoLocation;
        records[k].PortConnection = 0;
        records[k].IsConnected = forced || current ? 1 : 0;
    }
    return STATUS_SUCCESS;
}

// Every terminal node follows the type, not only the one KS is told of.
NTSTATUS CHva1OutputTerminal::GetNodeForControl(UCHAR, ULONG, PULONG nodeId) {
    PAGED_CODE();
    if (nodeId == nullptr) return STATUS_INVALID_PARAMETER;
    return RefreshNodes(false, STATUS_UNSUCCESSFUL, nodeId);
}
