#include "driver/usb/uac2_feature_unit.h"

#include "driver/usb/feature_unit_builder.h"
#include "driver/usb/uac_feature_unit.h"
#include "driver/usb/uac_level_nodes.h"
#include "driver/usb/uac_switch_nodes.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/uac_constants.h"
#include "platform/base/little_endian.h"

namespace {

constexpr ULONG kUac2ControlsOffset = 5;
constexpr ULONG kControlsEntryBytes = 4;
constexpr ULONG kFixedBytes = 6;  // the header's 5 bytes and iFeature
constexpr ULONG kMaxPairs = 16;   // pairs in a 32-bit entry

using uac::IsVendorSelector;

// The pair's position: control s (class) or s − 128 (vendor) at bits 2s − 2.
bool PairShift(UCHAR selector, ULONG* shift) {
    const ULONG control = IsVendorSelector(selector) ? ULONG(selector) - 128 : ULONG(selector);
    if (control == 0 || control > kMaxPairs) return false;
    *shift = 2 * control - 2;
    return true;
}


// After the class rows: the gain and the two vendor controls.
constexpr FeatureRow kVersion2Rows[] = {
    {.selector = kSelectorGain, .build = &BuildRow<CUacGainNode, &CUacGainNode::InitLevel>},
    {.selector = kSelectorSwitch18, .build = &BuildRow<CUacSwitchNode18, &CUacSwitchNode18::InitBoolean>},
    {.selector = kSelectorSoftwareVolume,
     .build = &BuildRow<CUacSoftwareVolumeNode, &CUacSoftwareVolumeNode::InitSoftwareVolume>},
};

// The node kind a reported control re-reads. Gain and the device switch
// have none: their changes are not followed.
struct ControlKind {
    UCHAR selector;
    ULONG kind;
};
constexpr ControlKind kControlKinds[] = {
    {kSelectorMute, kNodeKindMute},     {kSelectorVolume, kNodeKindVolume},
    {kSelectorBass, kNodeKindBass},     {kSelectorMid, kNodeKindMid},
    {kSelectorTreble, kNodeKindTreble}, {kSelectorAgc, kNodeKindAgc},
    {kSelectorLoudness, kNodeKindLoudness}, {kSelectorSoftwareVolume, kNodeKindVolume},
};

}  // namespace

CUac2FeatureUnit::CUac2FeatureUnit(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacEntity(outerUnknown, provisionalId) {}

NTSTATUS CUac2FeatureUnit::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CUacEntity::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object,
                           {{&IID_IFeatureUnitSwitch, static_cast<IFeatureUnitSwitch*>(this)},
                            {&IID_IFeatureUnitLevel, static_cast<IFeatureUnitLevel*>(this)}});
}

NTSTATUS CUac2FeatureUnit::Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) {
    PAGED_CODE();
    if (owner == nullptr || hal == nullptr) return STATUS_INVALID_PARAMETER;
    if (!IsClassDescriptor(descriptor, available, kSubtypeFeatureUnit) || descriptor[0] < kMinLength)
        return Refuse("bLength", STATUS_INVALID_PARAMETER);
    NTSTATUS status = AttachDescriptor(descriptor, available, owner);
    if (!NT_SUCCESS(status)) return status;
    // The unit's memory is asked under the unit's own id.
    SetIdentity(descriptor[3], kSubtypeFeatureUnit);
    extensionBytes_ = ReadExtensionRecord(Owner(), static_cast<UCHAR>(GetId()), kUac2Mem, kExtensionHeaderBytes,
                                          usb_tags::kUnit20, &extension_);
    status = BuildNodes(hal);
    if (NT_SUCCESS(status)) ChainNodes();
    return status;
}

NTSTATUS CUac2FeatureUnit::BuildNodes(CAudioHal* hal) {
    PAGED_CODE();
    if (hal == nullptr) return STATUS_INVALID_PARAMETER;
    const UCHAR* d = Descriptor();
    SetIdentity(d[3], kSubtypeFeatureUnit);
    const NTSTATUS status = SetSources(1, &d[uac::kFeatureSourceIdOffset]);
    if (!NT_SUCCESS(status)) return status;
    return BuildFeatureNodes(hal, this, kVersion2Rows, usb_tags::kUnit20);
}

NTSTATUS CUac2FeatureUnit::EntryCount(UCHAR selector, PULONG count) {
    const UCHAR* d = Descriptor();
    if (d == nullptr || DescriptorLength() < kMinLength || d[1] != kCsInterface || d[2] != kSubtypeFeatureUnit)
        return STATUS_INVALID_PARAMETER;
    if (IsVendorSelector(selector)) {
        if (!extension_) return STATUS_INVALID_PARAMETER;
        *count = (extensionBytes_ - kExtensionHeaderBytes) / kControlsEntryBytes;
        return STATUS_SUCCESS;
    }
    // bLength = 6 + 4 × entries: the header, the entries, iFeature.
    *count = (DescriptorLength() - kFixedBytes) / kControlsEntryBytes;
    return STATUS_SUCCESS;
}

ULONG CUac2FeatureUnit::PairBits(UCHAR selector, ULONG index) {
    ULONG count = 0;
    ULONG shift = 0;
    if (!PairShift(selector, &shift) || !NT_SUCCESS(EntryCount(selector, &count)) || index >= count) return 0;
    const ULONG entry = IsVendorSelector(selector)
                            ? base::ReadLe32(extension_.Get() + kExtensionHeaderBytes + ULONGLONG(index) * kControlsEntryBytes)
                            : base::ReadLe32(Descriptor() + kUac2ControlsOffset + ULONGLONG(index) * kControlsEntryBytes);
    return (entry >> shift) & 3u;
}

bool CUac2FeatureUnit::HasControl(UCHAR selector) {
    ULONG count = 0;
    if (!NT_SUCCESS(EntryCount(selector, &count))) return false;
    for (ULONG i = 0; i < count; ++i)
        if (PairBits(selector, i) != 0) return true;
    return false;
}

NTSTATUS CUac2FeatureUnit::GetChannelCount(UCHAR selector, PULONG count) {
    if (count == nullptr) return STATUS_INVALID_PARAMETER;
    ULONG entries = 0;
    const NTSTATUS status = EntryCount(selector, &entries);
    if (!NT_SUCCESS(status)) return status;
    ULONG logical = 0;
    for (ULONG i = 1; i < entries; ++i)
        if (PairBits(selector, i) != 0) ++logical;
    if (logical >= 1) {
        *count = logical;
        return STATUS_SUCCESS;
    }
    *count = PairBits(selector, 0) != 0 ? 1 : 0;
    return *count == 1 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// Node channel c is logical channel c + 1, or the master when the control
// has one channel; a class control on one channel that the master lacks is
// asked on channel 1. The access's bit must be set there.
NTSTATUS CUac2FeatureUnit::WireChannel(UCHAR selector, ULONG channel, Access access, PUCHAR wireChannel) {
    ULONG n = 0;
    const NTSTATUS status = GetChannelCount(selector, &n);
    if (!NT_SUCCESS(status)) return status;
    if (channel >= n) return STATUS_INVALID_PARAMETER;
    ULONG logical = n == 1 ? channel : channel + 1;
    const ULONG bit = 1u << static_cast<ULONG>(access);
    if ((PairBits(selector, logical) & bit) == 0) {
        if (n != 1 || IsVendorSelector(selector) || (PairBits(selector, logical + 1) & bit) == 0)
            return STATUS_INVALID_PARAMETER;
        ++logical;
    }
    *wireChannel = static_cast<UCHAR>(logical);
    return STATUS_SUCCESS;
}

NTSTATUS CUac2FeatureUnit::Transfer(UacDirection direction, UCHAR request, UCHAR selector, UCHAR channel, PVOID value,
                                    ULONG bytes) {
    const UacRequest r{UacRequestType::Class, direction, request, static_cast<USHORT>((selector << 8) | channel),
                       static_cast<UCHAR>(GetId())};
    ULONG received = 0;
    const NTSTATUS status = SendUacRequest(Owner(), r, value, bytes, &received);
    // A read that comes back short holds no value.
    if (NT_SUCCESS(status) && direction == UacDirection::In && received != bytes) return STATUS_UNSUCCESSFUL;
    return status;
}

NTSTATUS CUac2FeatureUnit::GetControl(UCHAR selector, ULONG channel, PUCHAR value) {
    if (value == nullptr) return STATUS_INVALID_PARAMETER;
    UCHAR wire = 0;
    NTSTATUS status = WireChannel(selector, channel, Access::Read, &wire);
    if (!NT_SUCCESS(status)) return status;
    UCHAR answer = 0;
    status = Transfer(UacDirection::In, kUac2Cur, selector, wire, &answer, 1);
    if (NT_SUCCESS(status)) *value = answer;
    return status;
}

NTSTATUS CUac2FeatureUnit::SetControl(UCHAR selector, ULONG channel, UCHAR value) {
    UCHAR wire = 0;
    const NTSTATUS status = WireChannel(selector, channel, Access::Program, &wire);
    if (!NT_SUCCESS(status)) return status;
    return Transfer(UacDirection::Out, kUac2Cur, selector, wire, &value, 1);
}

NTSTATUS CUac2FeatureUnit::GetControl(UCHAR selector, ULONG channel, PLONG value) {
    if (value == nullptr) return STATUS_INVALID_PARAMETER;
    UCHAR wire = 0;
    NTSTATUS status = WireChannel(selector, channel, Access::Read, &wire);
    if (!NT_SUCCESS(status)) return status;
    const ULONG bytes = CUacFeatureUnit::LevelBytes(selector);
    UCHAR answer[2] = {};
    status = Transfer(UacDirection::In, kUac2Cur, selector, wire, answer, bytes);
    if (NT_SUCCESS(status)) *value = CUacFeatureUnit::LevelFromDevice(ULONG(answer[0] | (answer[1] << 8)), bytes);
    return status;
}

NTSTATUS CUac2FeatureUnit::SetControl(UCHAR selector, ULONG channel, LONG value) {
    UCHAR wire = 0;
    const NTSTATUS status = WireChannel(selector, channel, Access::Program, &wire);
    if (!NT_SUCCESS(status)) return status;
    const ULONG bytes = CUacFeatureUnit::LevelBytes(selector);
    const ULONG device = CUacFeatureUnit::LevelToDevice(value, bytes);
    UCHAR out[2] = {static_cast<UCHAR>(device), static_cast<UCHAR>(device >> 8)};
    return Transfer(UacDirection::Out, kUac2Cur, selector, wire, out, bytes);
}

// One subrange {MIN, MAX, RES} of the control's own width after its count:
// 5 bytes for the one-byte tone controls, 8 for the two-byte levels.
NTSTATUS CUac2FeatureUnit::GetRange(UCHAR selector, PLONG maximum, PLONG minimum, PLONG step) {
    if (maximum == nullptr || minimum == nullptr || step == nullptr) return STATUS_INVALID_PARAMETER;
    ULONG n = 0;
    NTSTATUS status = GetChannelCount(selector, &n);
    if (!NT_SUCCESS(status)) return status;
    UCHAR channel = 0;
    for (ULONG logical = 1; logical <= n; ++logical) {
        if (PairBits(selector, logical) != 0) {
            channel = static_cast<UCHAR>(logical);
            break;
        }
    }
    const ULONG width = CUacFeatureUnit::LevelBytes(selector);
    UCHAR answer[2 + 3 * 2] = {};
    const ULONG bytes = 2 + 3 * width;
    status = Transfer(UacDirection::In, kUac2Range, selector, channel, answer, bytes);
    if (!NT_SUCCESS(status)) return status;
    if ((answer[0] | (answer[1] << 8)) != 1) return STATUS_UNSUCCESSFUL;
    LONG values[3] = {};
    for (ULONG i = 0; i < 3; ++i) {
        const UCHAR* field = answer + 2 + i * width;
        values[i] = CUacFeatureUnit::LevelFromDevice(width == 1 ? field[0] : ULONG(field[0] | (field[1] << 8)), width);
    }
    *minimum = values[0];
    *maximum = values[1];
    *step = values[2];
    return STATUS_SUCCESS;
}

NTSTATUS CUac2FeatureUnit::GetNodeForControl(UCHAR selector, ULONG, PULONG nodeId) {
    if (!HasControl(selector)) return STATUS_UNSUCCESSFUL;
    const ControlKind* row = nullptr;
    for (const ControlKind& candidate : kControlKinds)
        if (candidate.selector == selector) row = &candidate;
    if (row == nullptr) return STATUS_UNSUCCESSFUL;
    IAudioNode* node = FindNodeOfKind(row->kind);
    if (node == nullptr) return STATUS_UNSUCCESSFUL;
    if (nodeId != nullptr) *nodeId = node->GetId();
    node->SaveAll();  // re-reads the device; an unchanged value is no failure here
    return STATUS_SUCCESS;
}
