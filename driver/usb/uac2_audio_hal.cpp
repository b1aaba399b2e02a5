#include "driver/usb/uac2_audio_hal.h"

#include "driver/adapter/registry_settings.h"
#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/hal_event.h"
#include "driver/usb/uac2_clock_source.h"
#include "driver/usb/uac2_feature_unit.h"
#include "driver/usb/uac2_terminals.h"
#include "driver/usb/uac_mixer_unit.h"
#include "driver/usb/uac_selector_unit.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/kernel/system_time.h"
#include "driver/usb/uac_constants.h"

namespace {

constexpr UCHAR kUac2Protocol = 0x20;
constexpr UCHAR kAttributeCur = 1;
constexpr UCHAR kInfoVendorOrEndpoint = 0x03;

constexpr ULONG kTypeSpdif = 3;
constexpr ULONG kRenderMask = 0x3FE0FF;
constexpr ULONG kCaptureMask = 0x28000;
constexpr ULONG kCaptureFlags = 0x12;  // ASIO capable, and bit 4
constexpr ULONG kAsioCapable = 0x02;
constexpr USHORT kCaptureWithoutAsioProduct = 0x180F;

// Two of vendor G's products report fixed records; a type not listed for
// them reports all zero.
struct FixedEngineInfo {
    USHORT product;
    ULONG endpointType;
    ULONG featureMask;
    ULONG flags;
};
constexpr FixedEngineInfo kVendorGRecords[] = {
    {0x189D, 1, 0x3C0087, 2}, {0x189D, 2, 0x3C0026, 2}, {0x189D, 3, 0, 2},
    {0x189D, 6, 0, 2},        {0x189D, 7, 0x28000, 2},  {0x17B1, 2, 0x603F, 3},
    {0x17B1, 7, 0x29000, 0},
};
constexpr USHORT kVendorGFixedProducts[] = {0x189D, 0x17B1};

constexpr ULONG kCaptureMaskTypes[] = {7, 11, 18};  // Mic, FMic, Rec

template <typename T, size_t N>
bool Contains(const T (&values)[N], T value) {
    for (const T& v : values)
        if (v == value) return true;
    return false;
}

template <typename Entity>
CUacEntity* Construct(ULONG provisionalId) {
    return new (NonPagedPool, usb_tags::kUac2) Entity(nullptr, provisionalId);
}

using EntityMaker = CUacEntity* (*)(ULONG provisionalId);
struct EntityRow {
    UCHAR subtype;
    EntityMaker make;
};
// The extension unit is a mixer unit whose initialisation reads the
// extension layout.
constexpr EntityRow kUac2Entities[] = {
    {kSubtypeInputTerminal, &Construct<CUac2InputTerminal>},
    {kSubtypeOutputTerminal, &Construct<CUac2OutputTerminal>},
    {kSubtypeMixerUnit, &Construct<CUac2MixerUnit>},
    {kSubtypeSelectorUnit, &Construct<CUac2SelectorUnit>},
    {kSubtypeFeatureUnit, &Construct<CUac2FeatureUnit>},
    {kSubtypeExtensionUnit, &Construct<CUac2MixerUnit>},
    {kSubtypeClockSource, &Construct<CUac2ClockSource>},
};

}  // namespace

bool IsUac2ControlChange(const UCHAR* message, ULONG received, UCHAR controlInterface) {
    if (message == nullptr || received != kUac2InterruptMessageBytes) return false;
    return message[1] == kAttributeCur && (message[0] & kInfoVendorOrEndpoint) == 0 && message[4] == controlInterface;
}

CUac2AudioHal::CUac2AudioHal(PUNKNOWN outerUnknown, USHORT vendorId, USHORT productId)
    : CUac1AudioHal(outerUnknown, vendorId, productId) {
    runsNodeStartStop_ = false;
    KeInitializeEvent(&stopEvent_, NotificationEvent, FALSE);
    KeInitializeEvent(&exitEvent_, NotificationEvent, FALSE);
}

// The thread goes before the 1.0 layer releases the entities it reaches.
CUac2AudioHal::~CUac2AudioHal() { StopInterruptThread(); }

UCHAR CUac2AudioHal::ControlProtocol() const { return kUac2Protocol; }

ULONG CUac2AudioHal::EntityTag() const { return usb_tags::kUac2; }

NTSTATUS CUac2AudioHal::CreateEntity(UCHAR subtype, const UCHAR*, ULONG provisionalId, CUacEntity** entity) {
    for (const EntityRow& row : kUac2Entities) {
        if (row.subtype != subtype) continue;
        *entity = row.make(provisionalId);
        return *entity != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_UNSUCCESSFUL;  // clock selectors, multipliers, effect and processing units
}

NTSTATUS CUac2AudioHal::DetectCapabilities() {
    PAGED_CODE();
    IUsbDeviceIo* usb = UsbDevice();
    if (usb == nullptr) return STATUS_UNSUCCESSFUL;
    NTSTATUS status = FindAudioControlInterface(usb);
    if (NT_SUCCESS(status)) status = FindAudioStreamingInterfaces(usb);
    usb->Release();
    return status;
}

// The 2.0 layer has no hardware state of its own to restore.
NTSTATUS CUac2AudioHal::RestoreHardware(ULONG) { return STATUS_NOT_IMPLEMENTED; }

NTSTATUS CUac2AudioHal::GetEngineInfo(ULONG direction, ULONG endpointType, EngineInfo* info) {
    if (info == nullptr) return STATUS_UNSUCCESSFUL;
    *info = EngineInfo{};
    if (VendorId() == device_ids::kVendorG && Contains(kVendorGFixedProducts, ProductId())) {
        for (const FixedEngineInfo& row : kVendorGRecords) {
            if (row.product != ProductId() || row.endpointType != endpointType) continue;
            info->featureMask = row.featureMask;
            info->flags = row.flags;
        }
        return STATUS_SUCCESS;
    }
    const EngineInfo& capability = CapabilityRecord();
    if (direction == kEngineDirectionRender) {
        if (endpointType == kTypeSpdif) {
            // No features (the narrower S/PDIF mask is cleared again). Output
            // terminals ask while the descriptors are parsed, before any
            // engine exists: they get no flags.
            if (GetEngineCount() == 1) info->flags = capability.flags;
            return STATUS_SUCCESS;
        }
        info->featureMask = capability.featureMask & kRenderMask;
        info->flags = capability.flags;
        return STATUS_SUCCESS;
    }
    if (endpointType == kTypeSpdif) return STATUS_SUCCESS;
    if (Contains(kCaptureMaskTypes, endpointType)) info->featureMask = capability.featureMask & kCaptureMask;
    info->flags = kCaptureFlags;
    if (VendorId() == device_ids::kVendorG && ProductId() == kCaptureWithoutAsioProduct) info->flags &= ~kAsioCapable;
    return STATUS_SUCCESS;
}

void CUac2AudioHal::PauseAfterRename() {
    ULONG milliseconds = 0;
    if (!NT_SUCCESS(RegistrySettings::ReadWriteBinary(functionalDeviceObject_, kRegistryRead, &milliseconds,
                                                      sizeof(milliseconds), u"UpdateMiniportDelay")) ||
        milliseconds == 0)
        return;
    LARGE_INTEGER interval;
    interval.QuadPart = -10000LL * milliseconds;  // relative, in 100 ns units
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

NTSTATUS CUac2AudioHal::OnInterrupt(ULONG entityId, UCHAR selector, ULONG channel) {
    PAGED_CODE();
    CUacEntity* entity = nullptr;
    NTSTATUS status = FindEntityById(entityId, &entity);
    if (!NT_SUCCESS(status)) return status;
    const ULONG kind = entity->GetKind();
    ULONG nodeId = 0;
    status = entity->GetNodeForControl(selector, channel, &nodeId);
    if (!NT_SUCCESS(status)) return status;
    if (kind != kSubtypeInputTerminal && kind != kSubtypeOutputTerminal) {
        PublishControlChange(callbackObject_, nodeId);
        return STATUS_SUCCESS;
    }
    return selector == uac::kConnectorsControl ? UpdateEverySubdevice() : STATUS_SUCCESS;
}
