// The AudioControl walk: one entity per terminal or unit descriptor, then the
// entities linked so that each one's first node takes the last nodes of its
// sources as its own sources.
#include "driver/usb/uac1_audio_hal.h"

#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/uac_feature_unit.h"
#include "driver/usb/uac_input_terminal.h"
#include "driver/usb/uac_mixer_unit.h"
#include "driver/usb/uac_output_terminal.h"
#include "driver/usb/uac_selector_unit.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/kernel/debug_print.h"
#include "driver/usb/uac_constants.h"

namespace {

using uac::kInterfaceDescriptorBytes;
using uac::kAudioClass;
using uac::kAudioControlSubclass;
constexpr ULONG kMinLinkedSources = 1;
constexpr ULONG kMaxLinkedSources = 9;

// Vendor A's product with two output terminals it needs.
constexpr USHORT kVendorATwoOutputsProduct = 0x0A04;
constexpr ULONG kVendorAHeadphoneTerminal = 16;
constexpr ULONG kVendorASecondTerminal = 64;
constexpr USHORT kSpeakerType = 0x0301;
constexpr USHORT kHeadphoneType = 0x0302;

template <typename Entity>
CUacEntity* Construct(ULONG tag, ULONG provisionalId) {
    return new (NonPagedPool, tag) Entity(nullptr, provisionalId);
}

}  // namespace

ULONG CUac1AudioHal::EntityTag() const { return usb_tags::kUac1; }

NTSTATUS CUac1AudioHal::CreateEntity(UCHAR subtype, const UCHAR*, ULONG provisionalId, CUacEntity** entity) {
    const ULONG tag = EntityTag();
    switch (subtype) {
        case kSubtypeInputTerminal: *entity = Construct<CUacInputTerminal>(tag, provisionalId); break;
        case kSubtypeOutputTerminal: *entity = Construct<CUacOutputTerminal>(tag, provisionalId); break;
        case kSubtypeMixerUnit: *entity = Construct<CUacMixerUnit>(tag, provisionalId); break;
        case kSubtypeSelectorUnit: *entity = Construct<CUacSelectorUnit>(tag, provisionalId); break;
        case kSubtypeFeatureUnit: *entity = Construct<CUacFeatureUnit>(tag, provisionalId); break;
        default: return STATUS_UNSUCCESSFUL;  // this layer cannot use the device
    }
    return *entity != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

// Vendor A's devices call their headphone output a speaker: the type is
// mended in the device object's copy of the configuration, so that every
// later reader sees headphones.
void CUac1AudioHal::RewriteVendorATerminal(const UCHAR* descriptor) {
    constexpr ULONG kTypeOffset = 4;
    if (!MendsVendorATerminals() || vendorId_ != device_ids::kVendorA || descriptor[0] < kTypeOffset + 2) return;
    const USHORT type = static_cast<USHORT>(descriptor[kTypeOffset] | (descriptor[kTypeOffset + 1] << 8));
    if (descriptor[3] != kVendorAHeadphoneTerminal || type != kSpeakerType) return;
    auto* writable = const_cast<UCHAR*>(descriptor);
    writable[kTypeOffset] = kHeadphoneType & 0xFF;
    writable[kTypeOffset + 1] = kHeadphoneType >> 8;
}

NTSTATUS CUac1AudioHal::ParseAudioControl(PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor, ULONG bytes) {
    PAGED_CODE();
    const char* refused = nullptr;
    if (interfaceDescriptor == nullptr || bytes < kInterfaceDescriptorBytes) refused = "bLength";
    else if (interfaceDescriptor->bInterfaceClass != kAudioClass) refused = "bInterfaceClass";
    else if (interfaceDescriptor->bInterfaceSubClass != kAudioControlSubclass) refused = "bInterfaceSubClass";
    else if (interfaceDescriptor->bInterfaceProtocol != ControlProtocol()) refused = "bInterfaceProtocol";
    if (refused != nullptr) {
        DbgPrint("%s: AudioControl interface: %s refused (%08lX)\n", HalName(), refused,
                 static_cast<ULONG>(STATUS_INVALID_PARAMETER));
        return STATUS_INVALID_PARAMETER;
    }
    const auto* at = reinterpret_cast<const UCHAR*>(interfaceDescriptor) + kInterfaceDescriptorBytes;
    ULONGLONG remaining = bytes - kInterfaceDescriptorBytes;
    // A descriptor of fewer than 3 bytes cannot advance the walk.
    while (remaining > 0) {
        if (remaining < 3 || at[0] < 3 || at[0] > remaining) {
            DbgPrint("%s: AudioControl descriptor at %llu bytes from the end is malformed (%08lX)\n", HalName(), remaining,
                     static_cast<ULONG>(STATUS_UNSUCCESSFUL));
            return STATUS_UNSUCCESSFUL;
        }
        if (at[1] != kCsInterface) break;
        const UCHAR subtype = at[2];
        if (subtype == kSubtypeHeader) streamingCollection_.ReadHeader(at);
        if (subtype != kSubtypeHeader) {
            if (subtype == kSubtypeOutputTerminal) RewriteVendorATerminal(at);
            // The entity's id, when its descriptor is long enough to hold one.
            const ULONG entityId = at[0] > 3 ? at[3] : 0;
            CUacEntity* entity = nullptr;
            NTSTATUS status = CreateEntity(subtype, at, GetEntityCount(), &entity);
            if (!NT_SUCCESS(status)) {
                DbgPrint("%s: entity %lu, subtype %u: %s (%08lX)\n", HalName(), entityId, subtype,
                         status == STATUS_UNSUCCESSFUL ? "bDescriptorSubtype is not supported"
                                                       : "no memory for the entity",
                         static_cast<ULONG>(status));
                return status;
            }
            entity->AddRef();
            status = entity->Init(at, static_cast<ULONG>(remaining), static_cast<IAdapterCommon*>(this), this);
            if (NT_SUCCESS(status)) status = AddEntity(entity);
            if (!NT_SUCCESS(status))
                DbgPrint("%s: entity %lu, subtype %u: %s refused (%08lX)\n", HalName(), entityId, subtype,
                         entity->RefusedField() != nullptr ? entity->RefusedField() : "its descriptor",
                         static_cast<ULONG>(status));
            entity->Release();
            if (!NT_SUCCESS(status)) return status;
        }
        remaining -= at[0];
        at += at[0];
    }
    NTSTATUS status = LinkEntities();
    if (NT_SUCCESS(status)) status = CheckVendorATerminals();
    return status;
}

NTSTATUS CUac1AudioHal::CheckVendorATerminals() {
    if (!MendsVendorATerminals() || vendorId_ != device_ids::kVendorA || productId_ != kVendorATwoOutputsProduct)
        return STATUS_SUCCESS;
    for (ULONG id : {kVendorAHeadphoneTerminal, kVendorASecondTerminal}) {
        CUacEntity* entity = nullptr;
        NTSTATUS status = FindEntityById(id, &entity);
        if (NT_SUCCESS(status) && entity->GetKind() != kSubtypeOutputTerminal) status = STATUS_UNSUCCESSFUL;
        if (!NT_SUCCESS(status)) {
            DbgPrint("%s: entity %lu, which this product needs, is no output terminal (%08lX)\n", HalName(), id,
                     static_cast<ULONG>(status));
            return status;
        }
    }
    return STATUS_SUCCESS;
}

// Only 1 to 9 sources are linked; an entity with more keeps its first node
// unlinked. A source that names no entity fails the parse.
NTSTATUS CUac1AudioHal::LinkEntities() {
    for (ULONG i = 0; i < GetEntityCount(); ++i) {
        CUacEntity* entity = nullptr;
        ULONG lastNode = 0;
        if (!NT_SUCCESS(GetEntity(i, &entity)) || !NT_SUCCESS(entity->GetLastNodeId(&lastNode))) continue;
        ULONG count = entity->GetSourceCount();
        if (count < kMinLinkedSources || count > kMaxLinkedSources) continue;
        ULONG ids[kMaxLinkedSources] = {};
        if (!NT_SUCCESS(entity->GetSourceIds(&count, ids))) continue;
        for (ULONG s = 0; s < count; ++s) {
            CUacEntity* source = nullptr;
            NTSTATUS status = FindEntityById(ids[s], &source);
            if (NT_SUCCESS(status)) status = source->GetLastNodeId(&ids[s]);
            if (!NT_SUCCESS(status)) {
                DbgPrint("%s: entity %lu names source %lu, which has no node (%08lX)\n", HalName(), entity->GetId(), ids[s],
                         static_cast<ULONG>(STATUS_UNSUCCESSFUL));
                return STATUS_UNSUCCESSFUL;
            }
        }
        entity->LinkFirstNode(count, ids);
    }
    return STATUS_SUCCESS;
}
