#include "driver/usb/uac_output_terminal.h"

#include <cstring>

#include "driver/adapter/audio_hal.h"
#include "driver/usb/node_builder.h"
#include "driver/usb/uac_channel_config_node.h"
#include "driver/usb/uac_terminal_nodes.h"
#include "driver/usb/unit_persistence.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/uac_constants.h"

namespace {

constexpr ULONG kMinOutputTerminalLength = 8;
using uac::kUsbStreaming;
constexpr USHORT kTypeValue = 0x0800;
constexpr ULONG kListEntryBytes = 6;

struct OutputMapRow {
    USHORT terminalType;
    ULONG endpointType;
};
constexpr OutputMapRow kOutputMap[] = {
    {0x0101, 0}, {0x0302, 2}, {0x0401, 13}, {0x0402, 14}, {0x0601, 6}, {0x0603, 6}, {0x0605, 3},
};
constexpr ULONG kOtherOutput = 1;

}  // namespace

CUacOutputTerminal::CUacOutputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacOutputTerminal(outerUnknown, provisionalId, kUac1Terminals, 0) {}

CUacOutputTerminal::CUacOutputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId, const TerminalProtocol& protocol,
                                       ULONG controlsOffset)
    : CUacEntity(outerUnknown, provisionalId), protocol_(protocol), controlsOffset_(controlsOffset) {}

bool CUacOutputTerminal::RequestsAllowed() const { return ConnectorReadable(Descriptor(), controlsOffset_); }

NTSTATUS CUacOutputTerminal::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CUacEntity::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IUacTerminal, static_cast<IUacTerminal*>(this)}});
}

ULONG CUacOutputTerminal::EndpointTypeOf(USHORT terminalType) {
    for (const OutputMapRow& row : kOutputMap)
        if (row.terminalType == terminalType) return row.endpointType;
    return kOtherOutput;
}

USHORT CUacOutputTerminal::TerminalType() const {
    const UCHAR* d = Descriptor();
    return static_cast<USHORT>(d[uac::kTerminalTypeOffset] | (d[uac::kTerminalTypeOffset + 1] << 8));
}

NTSTATUS CUacOutputTerminal::Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) {
    PAGED_CODE();
    return InitEntity(this, descriptor, available, owner, hal, kSubtypeOutputTerminal,
                      [](const UCHAR* d) { return d[0] >= kMinOutputTerminalLength; }, "bLength");
}

PDEVICE_OBJECT CUacOutputTerminal::RegistryDevice() {
    Released<IAdapterCommon> adapter(QueryAs<IAdapterCommon>(Owner(), IID_IAdapterCommon));
    return adapter ? adapter->GetDeviceObject() : nullptr;
}

NTSTATUS CUacOutputTerminal::ReadSelectedType(PUSHORT terminalType) {
    UCHAR answer[2] = {};
    ULONG received = 0;
    const UacRequest request{protocol_.type, UacDirection::In, protocol_.getCode, kTypeValue,
                             static_cast<UCHAR>(GetId())};
    NTSTATUS status = SendUacRequest(Owner(), request, answer, sizeof(answer), &received);
    if (NT_SUCCESS(status) && received != sizeof(answer)) status = STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(status)) *terminalType = static_cast<USHORT>(answer[0] | (answer[1] << 8));
    return status;
}

NTSTATUS CUacOutputTerminal::SendSelection(USHORT terminalType) {
    UCHAR value[2] = {static_cast<UCHAR>(terminalType), static_cast<UCHAR>(terminalType >> 8)};
    const UacRequest request{protocol_.type, UacDirection::Out, protocol_.setCode, kTypeValue,
                             static_cast<UCHAR>(GetId())};
    return SendUacRequest(Owner(), request, value, sizeof(value));
}

const CUacOutputTerminal::OfferedType* CUacOutputTerminal::Offered(ULONG type) const {
    for (ULONG k = 0; k < typeCount_; ++k)
        if (offered_[k].type == type) return &offered_[k];
    return nullptr;
}

NTSTATUS CUacOutputTerminal::TakeIdentity() {
    const UCHAR* d = Descriptor();
    SetIdentity(d[3], kSubtypeOutputTerminal);
    return SetSources(1, d + uac::kOutputSourceIdOffset);
}

NTSTATUS CUacOutputTerminal::BuildNodes(CAudioHal* hal) {
    PAGED_CODE();
    NTSTATUS status = TakeIdentity();
    if (!NT_SUCCESS(status)) return status;
    PDEVICE_OBJECT registry = hal->GetDeviceObject();
    const ULONG described = EndpointTypeOf(TerminalType());
    ULONG preferred = described;
    unit_persistence::ReadTerminalType(registry, GetId(), &preferred);
    const ULONG bySelection = unit_persistence::ReadSwitch(registry, unit_persistence::kInitTypeBySelection);
    if (TerminalType() == kUsbStreaming || !RequestsAllowed())
        return BuildSingleTypeNode(hal, described, protocol_.nodeTag);
    IUsbDeviceIo* usb = QueryUsbDeviceIo(Owner());
    if (usb == nullptr) return STATUS_UNSUCCESSFUL;
    usb->Release();
    USHORT selected = 0;
    currentType_ = NT_SUCCESS(ReadSelectedType(&selected)) && bySelection != 0 ? EndpointTypeOf(selected) : preferred;
    status = EnumerateOfferedTypes();
    if (!NT_SUCCESS(status)) return status;
    // A stored type the device no longer offers is not taken up.
    if (Offered(currentType_) == nullptr) currentType_ = Offered(described) != nullptr ? described : offered_[0].type;
    if (typeCount_ > 1) SendSelection(Offered(currentType_)->terminalType);  // the device's answer is not needed
    return BuildTypeNodes(hal, protocol_.nodeTag);
}

NTSTATUS CUacOutputTerminal::BuildSingleTypeNode(CAudioHal* hal, ULONG type, ULONG nodeTag) {
    typeCount_ = 1;
    offered_[0].type = type;
    offered_[0].terminalType = TerminalType();
    currentType_ = type;
    return BuildTypeNodes(hal, nodeTag);
}

NTSTATUS CUacOutputTerminal::EnumerateOfferedTypes() {
    const UCHAR id = static_cast<UCHAR>(GetId());
    UCHAR countAnswer[2] = {};
    ULONG received = 0;
    const UacRequest countRead{protocol_.type, UacDirection::In, protocol_.listCode, kTypeValue, id};
    NTSTATUS status = SendUacRequest(Owner(), countRead, countAnswer, sizeof(countAnswer), &received);
    ULONG count = NT_SUCCESS(status) && received == sizeof(countAnswer) ? ULONG(countAnswer[0] | (countAnswer[1] << 8)) : 1;
    UCHAR list[2 + kListEntryBytes * kMaxOfferedTypes] = {};
    if (count >= 2) {
        // More types than a terminal node can carry cannot be offered.
        if (count > kMaxOfferedTypes) return STATUS_INSUFFICIENT_RESOURCES;
        const ULONG bytes = 2 + kListEntryBytes * count;
        status = SendUacRequest(Owner(), countRead, list, bytes, &received);
        if (!NT_SUCCESS(status)) return status;
        // Only the entries that arrived are offered.
        count = received < 2 + kListEntryBytes ? 1 : std::min<ULONG>(count, (received - 2) / kListEntryBytes);
    }
    if (count < 2) {
        count = 1;
        list[2] = static_cast<UCHAR>(TerminalType());
        list[3] = static_cast<UCHAR>(TerminalType() >> 8);
    }
    const ULONG remembered = currentType_;
    typeCount_ = count;
    for (ULONG k = 0; k < count; ++k) {
        const UCHAR* entry = list + 2 + kListEntryBytes * k;
        offered_[k].terminalType = static_cast<USHORT>(entry[0] | (entry[1] << 8));
        offered_[k].type = EndpointTypeOf(offered_[k].terminalType);
        if (count > 1) SendSelection(offered_[k].terminalType);
        status = ReadJackList(Owner(), id, protocol_, &offered_[k].jacks);
        if (!NT_SUCCESS(status)) return Refuse("the connector request", status);
    }
    currentType_ = remembered;
    return STATUS_SUCCESS;
}

NTSTATUS CUacOutputTerminal::BuildTypeNodes(CAudioHal* hal, ULONG nodeTag) {
    for (ULONG k = 0; k < typeCount_; ++k) {
        EngineInfo pin{};
        hal->GetEngineInfo(kEngineDirectionRender, offered_[k].type, &pin);
        const NTSTATUS status = BuildEntityNode<CUacOutputTerminalNode>(
            hal, this, nodeTag,
            [&](CUacOutputTerminalNode* node) { return node->Initialise(this, k, pin); });
        if (!NT_SUCCESS(status)) return status == STATUS_NO_MEMORY ? STATUS_INSUFFICIENT_RESOURCES : status;
    }
    if (typeCount_ < 2) return STATUS_SUCCESS;
    PDEVICE_OBJECT registry = hal->GetDeviceObject();
    const NTSTATUS status = BuildEntityNode<CUacChannelConfigNode>(
        hal, this, nodeTag,
        [&](CUacChannelConfigNode* node) { return node->Initialise(this, registry, hal); });
    return status == STATUS_NO_MEMORY ? STATUS_SUCCESS : status;
}

// Read under the lock the type is stored under: format look-ups ask for it
// on their own threads while a switch stores another.
NTSTATUS CUacOutputTerminal::GetType(PULONG type) {
    if (type == nullptr) return STATUS_INVALID_PARAMETER;
    lock_.Acquire();
    *type = currentType_;
    lock_.Release();
    return STATUS_SUCCESS;
}

NTSTATUS CUacOutputTerminal::GetTypeCount(PULONG count) {
    if (count == nullptr) return STATUS_INVALID_PARAMETER;
    *count = typeCount_;
    return STATUS_SUCCESS;
}

NTSTATUS CUacOutputTerminal::GetTypes(PULONG count, PULONG types) {
    if (count == nullptr || types == nullptr) return STATUS_INVALID_PARAMETER;
    if (*count < typeCount_) {
        *count = typeCount_;
        return STATUS_INVALID_PARAMETER;
    }
    for (ULONG k = 0; k < typeCount_; ++k) types[k] = offered_[k].type;
    *count = typeCount_;
    return STATUS_SUCCESS;
}

NTSTATUS CUacOutputTerminal::SelectType(ULONG type) {
    PAGED_CODE();
    if (type == currentType_) return STATUS_SUCCESS;
    IUsbDeviceIo* usb = QueryUsbDeviceIo(Owner());
    if (usb == nullptr) return STATUS_UNSUCCESSFUL;
    usb->Release();
    PDEVICE_OBJECT registry = RegistryDevice();
    const OfferedType* entry = Offered(type);
    if (entry == nullptr) return STATUS_UNSUCCESSFUL;
    // A device that refuses the type keeps the old one, and so do we.
    const NTSTATUS status = SendSelection(entry->terminalType);
    if (!NT_SUCCESS(status)) return status;
    AdoptType(registry, type);
    ULONG count = 0;
    GetNodeCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        IAudioNode* node = nullptr;
        if (NT_SUCCESS(GetNode(i, &node)) && node->GetKind() == kNodeKindOutputTerminal) node->SaveAll();
    }
    return STATUS_SUCCESS;
}

NTSTATUS CUacOutputTerminal::GetJackCount(ULONG typeIndex, PULONG count) {
    if (count == nullptr) return STATUS_INVALID_PARAMETER;
    if (TerminalType() == kUsbStreaming || !RequestsAllowed()) {
        *count = 0;
        return STATUS_SUCCESS;
    }
    if (typeIndex >= typeCount_) return STATUS_INVALID_PARAMETER;
    *count = offered_[typeIndex].jacks.count;
    return STATUS_SUCCESS;
}

NTSTATUS CUacOutputTerminal::GetJacks(ULONG bytes, PVOID jacks, ULONG typeIndex) {
    if (jacks == nullptr || bytes == 0 || typeIndex >= typeCount_ || TerminalType() == kUsbStreaming ||
        !RequestsAllowed())
        return STATUS_INVALID_PARAMETER;
    OfferedType& entry = offered_[typeIndex];
    const ULONGLONG needed = ULONGLONG(entry.jacks.count) * sizeof(JackRecord);
    if (entry.jacks.count == 0 || bytes < needed) return STATUS_INVALID_PARAMETER;
    auto* copy = static_cast<JackRecord*>(jacks);
    if (entry.type == currentType_) {
        ULONG mask = 0;
        const NTSTATUS readStatus = ReadConnectionMask(Owner(), static_cast<UCHAR>(GetId()), protocol_, &mask);
        lock_.Acquire();
        std::memcpy(copy, entry.jacks.records.Get(), static_cast<size_t>(needed));
        const NTSTATUS status = MarkConnections(entry.jacks.records.Get(), copy, entry.jacks.count, mask, readStatus,
                                                protocol_.presenceFlag);
        lock_.Release();
        return status;
    }
    IUsbDeviceIo* usb = QueryUsbDeviceIo(Owner());
    if (usb == nullptr) return STATUS_UNSUCCESSFUL;
    usb->Release();
    const ULONG connected = unit_persistence::ReadSwitch(RegistryDevice(), unit_persistence::kSetJackConnect) != 0;
    lock_.Acquire();
    std::memcpy(copy, entry.jacks.records.Get(), static_cast<size_t>(needed));
    lock_.Release();
    for (ULONG k = 0; k < entry.jacks.count; ++k) copy[k].IsConnected = connected;
    return STATUS_SUCCESS;
}

NTSTATUS CUacOutputTerminal::GetPinInfo(TerminalPinInfo*) { return STATUS_NOT_IMPLEMENTED; }

NTSTATUS CUacOutputTerminal::GetNodeForControl(UCHAR, ULONG, PULONG) {
    PAGED_CODE();
    IUsbDeviceIo* usb = QueryUsbDeviceIo(Owner());
    if (usb == nullptr) return STATUS_UNSUCCESSFUL;
    usb->Release();
    PDEVICE_OBJECT registry = RegistryDevice();
    USHORT selected = 0;
    const NTSTATUS status = ReadSelectedType(&selected);
    const ULONG before = currentType_;
    if (NT_SUCCESS(status) && EndpointTypeOf(selected) != before) AdoptType(registry, EndpointTypeOf(selected));
    // The same type again still re-reads the jacks: the word may report a
    // plug or an unplug, which the filters must follow.
    return RefreshNodes(!NT_SUCCESS(status) || currentType_ != before, status);
}

// A type the terminal never offered is not taken up.
void CUacOutputTerminal::AdoptType(PDEVICE_OBJECT registry, ULONG type) {
    if (Offered(type) == nullptr) return;
    lock_.Acquire();
    currentType_ = type;
    lock_.Release();
    unit_persistence::WriteTerminalType(registry, GetId(), type);
}

void CUacOutputTerminal::OfferTypes(const ULONG* types, ULONG count) {
    typeCount_ = std::min(count, kMaxOfferedTypes);
    for (ULONG k = 0; k < typeCount_; ++k) {
        offered_[k].type = types[k];
        offered_[k].terminalType = 0;
    }
}

void CUacOutputTerminal::SetCurrentType(ULONG type) {
    lock_.Acquire();
    currentType_ = type;
    lock_.Release();
}

NTSTATUS CUacOutputTerminal::RefreshNodes(bool configuration, NTSTATUS status, PULONG lastTerminalNode) {
    bool found = false;
    if (IAudioNode* config = FindNodeOfKind(kNodeKindChannelConfig); config != nullptr && configuration) {
        config->SaveAll();
        found = true;
    }
    ULONG count = 0;
    GetNodeCount(&count);
    for (ULONG i = 0; i < count; ++i) {
        IAudioNode* node = nullptr;
        if (!NT_SUCCESS(GetNode(i, &node)) || node->GetKind() != kNodeKindOutputTerminal) continue;
        node->SaveAll();
        found = true;
        if (lastTerminalNode != nullptr) *lastTerminalNode = node->GetId();
    }
    return found ? STATUS_SUCCESS : status;
}
