#include "driver/usb/uac1_audio_hal.h"

#include "driver/adapter/list_element.h"
#include "driver/adapter/usb_device_ids.h"
#include "driver/usb/uac_request.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/kernel/debug_print.h"
#include "platform/usb/usbdlib.h"
#include "driver/usb/uac_constants.h"

namespace {

using uac::kAudioClass;
using uac::kAudioControlSubclass;
using uac::kAudioStreamingSubclass;
constexpr ULONG kEndpointTypeSpdif = 3;
constexpr ULONG kEndpointTypeMic = 7;
constexpr USHORT kMicFlagProduct = 0x0058;
constexpr ULONG kMicFeatureBit = 0x800000;

// Bytes from `inner` to the end of the configuration, or 0 when `inner`
// does not lie inside it.
ULONG BytesToEnd(PUSB_CONFIGURATION_DESCRIPTOR configuration, const void* inner) {
    const auto* start = reinterpret_cast<const UCHAR*>(configuration);
    const auto* at = static_cast<const UCHAR*>(inner);
    const ULONG total = configuration->wTotalLength;
    if (at < start || at >= start + total) return 0;
    return total - static_cast<ULONG>(at - start);
}

}  // namespace

CUac1AudioHal::CUac1AudioHal(PUNKNOWN outerUnknown, USHORT vendorId, USHORT productId)
    : CAudioHal(outerUnknown), vendorId_(vendorId), productId_(productId) {
    KeInitializeEvent(&stopEvent_, NotificationEvent, FALSE);
    KeInitializeEvent(&exitEvent_, NotificationEvent, FALSE);
}

CUac1AudioHal::~CUac1AudioHal() {
    PAGED_CODE();
    // Stop without the variants' own (they are gone by now).
    if (runsNodeStartStop_) CAudioHal::Stop();
    StopStatusThread();
    if (statusInterface_ != nullptr) ExFreePoolWithTag(statusInterface_, usb_tags::kUrb);
    statusInterface_ = nullptr;
    ReleaseEntities();
}

void CUac1AudioHal::ReleaseEntities() { ReleaseEachAndDelete(entities_); }

NTSTATUS CUac1AudioHal::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (AnswersTopology() && IsEqualGUID(iid, IID_IAudioHalTopology))
        return AnswerInterface(static_cast<IAudioHalTopology*>(this), object);
    return CAudioHal::NonDelegatingQueryInterface(iid, object);
}

IUsbDeviceIo* CUac1AudioHal::UsbDevice() { return QueryUsbDeviceIo(GetOuterUnknown()); }

NTSTATUS CUac1AudioHal::Init(PRESOURCELIST resourceList, PDEVICE_OBJECT functionalDeviceObject,
                             PDEVICE_OBJECT lowerDeviceObject, PDEVICE_OBJECT physicalDeviceObject) {
    PAGED_CODE();
    if (entities_ == nullptr) entities_ = new (NonPagedPool, usb_tags::kUac1) CPtrList;
    if (entities_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status = CAudioHal::Init(resourceList, functionalDeviceObject, lowerDeviceObject,
                                            physicalDeviceObject);
    // The base gave back its nodes and engines; the entities that made them go too.
    if (!NT_SUCCESS(status)) ReleaseEntities();
    return status;
}

NTSTATUS CUac1AudioHal::DetectCapabilities() {
    PAGED_CODE();
    IUsbDeviceIo* usb = UsbDevice();
    if (usb == nullptr) return STATUS_UNSUCCESSFUL;
    NTSTATUS status = DetectModelCapabilities(usb);
    if (NT_SUCCESS(status)) status = FindAudioControlInterface(usb);
    if (NT_SUCCESS(status)) status = FindAudioStreamingInterfaces(usb);
    usb->Release();
    return status;
}

NTSTATUS CUac1AudioHal::FindAudioControlInterface(IUsbDeviceIo* usb) {
    PUSB_CONFIGURATION_DESCRIPTOR configuration = usb->GetConfigurationDescriptor();
    if (configuration == nullptr) return STATUS_UNSUCCESSFUL;
    PUSB_INTERFACE_DESCRIPTOR control = USBD_ParseConfigurationDescriptorEx(
        configuration, configuration, -1, -1, kAudioClass, kAudioControlSubclass, -1);
    if (control == nullptr) return STATUS_SUCCESS;
    controlInterfaceNumber_ = control->bInterfaceNumber;
    // Only the first audio function is driven; another one's streaming
    // interfaces are left to it.
    for (auto* other = control; other != nullptr;) {
        other = USBD_ParseConfigurationDescriptorEx(configuration, reinterpret_cast<PUCHAR>(other) + other->bLength,
                                                    -1, -1, kAudioClass, kAudioControlSubclass, -1);
        if (other != nullptr && other->bInterfaceNumber != controlInterfaceNumber_) {
            DbgPrint("%s: audio function of interface %u left aside; interface %u is driven\n", HalName(),
                     other->bInterfaceNumber, controlInterfaceNumber_);
            streamingCollection_.SetShared();
            break;
        }
    }
    return ParseAudioControl(control, BytesToEnd(configuration, control));
}

NTSTATUS CUac1AudioHal::FindAudioStreamingInterfaces(IUsbDeviceIo* usb) {
    PUSB_CONFIGURATION_DESCRIPTOR configuration = usb->GetConfigurationDescriptor();
    if (configuration == nullptr) return STATUS_UNSUCCESSFUL;
    PUSB_INTERFACE_DESCRIPTOR streaming = USBD_ParseConfigurationDescriptorEx(
        configuration, configuration, -1, -1, kAudioClass, kAudioStreamingSubclass, -1);
    if (streaming == nullptr) return STATUS_SUCCESS;
    return ParseAudioStreaming(configuration, streaming, BytesToEnd(configuration, streaming));
}

NTSTATUS CUac1AudioHal::GetEngineInfo(ULONG direction, ULONG endpointType, EngineInfo* info) {
    if (info == nullptr) return STATUS_UNSUCCESSFUL;
    *info = EngineInfo{};
    if (vendorId_ == device_ids::kMakerVendor && productId_ == kMicFlagProduct) {
        info->featureMask = engineInfo_.featureMask;
        if (direction == kEngineDirectionCapture && endpointType == kEndpointTypeMic) info->featureMask |= kMicFeatureBit;
        info->flags = engineInfo_.flags;
        return STATUS_SUCCESS;
    }
    if (endpointType == kEndpointTypeSpdif) return STATUS_SUCCESS;
    info->featureMask = engineInfo_.featureMask;
    info->secondValue = engineInfo_.secondValue;
    info->flags = engineInfo_.flags;
    return STATUS_SUCCESS;
}

// An index past the last engine describes the last one.
NTSTATUS CUac1AudioHal::GetEngineInfoByIndex(ULONG engineIndex, EngineInfo* info) {
    ULONG direction = 0;
    ULONG type = 0;
    const ULONG count = GetEngineCount();
    for (ULONG i = 0; i < count; ++i) {
        IStreamEngine* engine = nullptr;
        if (!NT_SUCCESS(GetEngine(i, &engine))) break;
        direction = engine->GetDirection();
        type = engine->GetEndpointType();
        if (i == engineIndex) break;
    }
    const NTSTATUS status = GetEngineInfo(direction, type, info);
    return NT_SUCCESS(status) ? STATUS_SUCCESS : status;
}

NTSTATUS CUac1AudioHal::GetCallbackObject(PCALLBACK_OBJECT* callbackObject) {
    if (callbackObject == nullptr) return STATUS_UNSUCCESSFUL;
    *callbackObject = callbackObject_;
    return STATUS_SUCCESS;
}

NTSTATUS CUac1AudioHal::RestoreHardware(ULONG) { return STATUS_SUCCESS; }

NTSTATUS CUac1AudioHal::FindEntityById(ULONG id, CUacEntity** entity) {
    if (entity == nullptr) return STATUS_UNSUCCESSFUL;
    *entity = nullptr;
    const ULONG count = ListCount(entities_);
    for (ULONG i = 0; i < count; ++i) {
        CUacEntity* candidate = nullptr;
        if (NT_SUCCESS(GetEntity(i, &candidate)) && candidate->GetId() == id) *entity = candidate;
    }
    return *entity != nullptr ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS CUac1AudioHal::AddEntity(CUacEntity* entity) {
    if (entity == nullptr) return STATUS_INVALID_PARAMETER;
    if (entities_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    entity->AddRef();
    if (entities_->AddTail(static_cast<IAudioNode*>(entity)) != nullptr) return STATUS_SUCCESS;
    entity->Release();
    return STATUS_INSUFFICIENT_RESOURCES;
}

ULONG CUac1AudioHal::GetEntityCount() { return ListCount(entities_); }

NTSTATUS CUac1AudioHal::GetEntity(ULONG index, CUacEntity** entity) {
    IAudioNode* node = nullptr;
    const NTSTATUS status = ListElement(entities_, index, &node);
    if (entity != nullptr) *entity = static_cast<CUacEntity*>(node);
    return status;
}

bool CUac1AudioHal::HasChannelConfigChange(IStreamEngine* engine) {
    if (engine == nullptr) return false;
    const ULONG count = engine->GetEntityCount();
    for (ULONG i = 0; i < count; ++i) {
        IAudioNode* node = nullptr;
        if (!NT_SUCCESS(engine->GetEntity(i, &node)) || node->GetKind() != kNodeKindChannelConfig) continue;
        PVOID answer = nullptr;
        if (!NT_SUCCESS(node->QueryInterface(IID_IChannelConfig, &answer))) return false;
        auto* config = static_cast<IChannelConfig*>(answer);
        const bool pending = config->IsChanged() != 0;
        if (pending) config->ClearChanged();
        config->Release();
        return pending;
    }
    return false;
}

void CUac1AudioHal::PowerChangeState(POWER_STATE newState) {
    PAGED_CODE();
    const DEVICE_POWER_STATE state = newState.DeviceState;
    if (state == powerState_ || state < PowerDeviceD0 || state > PowerDeviceD3) return;
    if (state == PowerDeviceD0) {
        if (RestoresHardwareOnPowerUp()) RestoreHardware(state);
        for (ULONG i = 0; i < GetNodeCount(); ++i) {
            IAudioNode* node = nullptr;
            if (!NT_SUCCESS(GetNode(i, &node)) || !NT_SUCCESS(node->ApplyAll(i))) break;
        }
    }
    powerState_ = state;
    {
        KernelMutexScope hold(SubdeviceLock());
        for (ULONG i = 0; i < GetEngineCount(); ++i) {
            IStreamEngine* engine = nullptr;
            if (!NT_SUCCESS(GetEngine(i, &engine)) || engine == nullptr) break;
            if (!NT_SUCCESS(engine->Reserved())) break;
            if (state == PowerDeviceD0)
                engine->UpdateSubdevice(functionalDeviceObject_, nullptr, static_cast<IAdapterCommon*>(this));
        }
    }
    if (state == PowerDeviceD0) {
        Start();
    } else {
        Stop();
    }
}
