// The engine's construction, initialisation and destruction, its interfaces,
// the alternate-setting table and what it reads of the configuration
// descriptor.
#include "driver/usb/usb_stream_engine.h"

#include <cstring>

#include "driver/adapter/list_element.h"
#include "driver/adapter/named_callback.h"
#include "driver/usb/node_builder.h"
#include "driver/usb/uac_request.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/object_manager.h"
#include "platform/portcls/portcls.h"
#include "platform/usb/usbdlib.h"
#include "driver/usb/uac_constants.h"

namespace {

using uac::kAudioClass;
using uac::kAudioStreamingSubclass;
using uac::kEndpointType;
using uac::kInterfaceType;
using uac::kEndpointDescriptorBytes;
constexpr UCHAR kTransferTypeMask = 0x03;
constexpr UCHAR kIsochronous = 0x01;
constexpr UCHAR kUsageTypeMask = 0x30;  // 0: data
using uac::kPacketSizeMask;
constexpr UCHAR kHighSpeedMaxInterval = 4;

// The first endpoint descriptor after the setting's interface descriptor
// that `accept` takes, within the configuration's bytes; null when none.
template <typename Accept>
const UCHAR* FindEndpoint(PUSB_CONFIGURATION_DESCRIPTOR configuration, UCHAR interfaceNumber,
                          ULONG alternateSetting, Accept accept) {
    if (configuration == nullptr || alternateSetting > 0xFF) return nullptr;
    PUSB_INTERFACE_DESCRIPTOR found = USBD_ParseConfigurationDescriptorEx(
        configuration, configuration, interfaceNumber, static_cast<LONG>(alternateSetting), kAudioClass,
        kAudioStreamingSubclass, -1);
    if (found == nullptr) return nullptr;
    const auto* start = reinterpret_cast<const UCHAR*>(configuration);
    const auto* at = reinterpret_cast<const UCHAR*>(found);
    const ULONGLONG total = configuration->wTotalLength;
    ULONGLONG offset = static_cast<ULONGLONG>(at - start);
    if (offset + 2 > total || at[0] < 2) return nullptr;
    offset += at[0];
    while (offset + 2 <= total) {
        const UCHAR* d = start + offset;
        if (d[0] < 2 || offset + d[0] > total || d[1] == kInterfaceType) return nullptr;
        if (d[1] == kEndpointType && d[0] >= kEndpointDescriptorBytes && accept(d)) return d;
        offset += d[0];
    }
    return nullptr;
}

}  // namespace

CUsbStreamEngine::CUsbStreamEngine(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId)
    : CStreamEngine(outerUnknown, interfaceNumber),
      interfaceNumber_(interfaceNumber),
      terminalNodeId_(terminalNodeId),
      ringTag_(usb_tags::kStreamRing) {
    KeInitializeEvent(&idle_, NotificationEvent, TRUE);
    KeInitializeEvent(&terminate_, NotificationEvent, FALSE);
    KeInitializeEvent(&workerExited_, NotificationEvent, FALSE);
    KeInitializeEvent(&wake_, SynchronizationEvent, FALSE);
    KeInitializeSpinLock(&submitLock_);
    KeInitializeSpinLock(&idleLock_);
    KeInitializeSpinLock(&poolLock_);
    KeInitializeSpinLock(&dataPathLock_);
    requestsInFlight_ = kRequestsInFlight;
}

CUsbStreamEngine::~CUsbStreamEngine() { TearDown(); }

void CUsbStreamEngine::TearDown() {
    PAGED_CODE();
    if (tornDown_) return;
    tornDown_ = true;
    // Clients leave first: their streams hold records and callbacks on this
    // engine. A stream that is still up (a client that never stopped) is
    // taken down before the worker and the pool go.
    WaitForClientsToLeave();
    if (StateIs(StreamState::Running)) Halt();
    if (StateIs(StreamState::Open)) Close();
    FreeAltSettings();
    StopWorker();
    if (interface_ != nullptr) ExFreePoolWithTag(interface_, usb_tags::kUrb);
    interface_ = nullptr;
    DropDataPathCallback();
    delete limiter_;
    limiter_ = nullptr;
}

NTSTATUS CUsbStreamEngine::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (IsEqualGUID(iid, IID_IEngineClients))
        return AnswerInterface(static_cast<IEngineClients*>(static_cast<IUsbStreamEngine*>(this)), object);
    if (IsEqualGUID(iid, IID_IContentForwarding)) return AnswerInterface(static_cast<IContentForwarding*>(this), object);
    return CStreamEngine::NonDelegatingQueryInterface(iid, object);
}

NTSTATUS CUsbStreamEngine::Init(ULONG direction, IAdapterCommon* hal) {
    PAGED_CODE();
    if (initialised_) return STATUS_INVALID_DEVICE_STATE;
    if (altSettings_ == nullptr) altSettings_ = new (NonPagedPool, usb_tags::kStreamEngine) CPtrList;
    if (altSettings_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = CStreamEngine::Init(direction);
    if (NT_SUCCESS(status)) status = CreateDataPathCallback();
    if (NT_SUCCESS(status)) {
        status = CreateWorker();
        if (!NT_SUCCESS(status)) DropDataPathCallback();
    }
    if (!NT_SUCCESS(status)) return status;
    hal_ = hal;
    InterlockedExchange(&deviceGone_, 0);
    initialised_ = true;
    // A missing limiter is no failure: every use checks for it.
    limiter_ = CEffectProcessor::CreateReady(usb_tags::kStreamEngine, 1.0f);
    if (limiter_ == nullptr) DbgPrint("USB stream engine %p: no limiter; the stream runs unlimited\n", this);
    return STATUS_SUCCESS;
}

NTSTATUS CUsbStreamEngine::CreateDataPathCallback() {
    dataPathName_ = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, kCallbackNameBytes, usb_tags::kStreamEngine));
    if (dataPathName_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(dataPathName_, 0, kCallbackNameBytes);
    const NTSTATUS status = CreateNamedCallbackObject(dataPathName_, kCallbackNameBytes, u"\\Callback\\CyclicControlAddr%p",
                                                      static_cast<PVOID>(this), &dataPath_);
    if (!NT_SUCCESS(status)) DropDataPathCallback();
    return status;
}

// The object was made permanent so that listeners can find it by name while
// the engine lives; it must not outlive the engine, whose address names it.
void CUsbStreamEngine::DropDataPathCallback() {
    DropNamedCallbackObject(&dataPath_);
    if (dataPathName_ != nullptr) ExFreePoolWithTag(dataPathName_, usb_tags::kStreamEngine);
    dataPathName_ = nullptr;
}

void CUsbStreamEngine::FreeAltSettings() {
    if (altSettings_ == nullptr) return;
    PVOID entry = nullptr;
    while (altSettings_->RemoveHead(&entry)) ExFreePoolWithTag(entry, usb_tags::kStreamEngine);
    delete altSettings_;
    altSettings_ = nullptr;
}

NTSTATUS CUsbStreamEngine::AddFormat(const WAVEFORMATEXTENSIBLE* format, UCHAR alternateSetting) {
    PAGED_CODE();
    if (format == nullptr || format->Format.nChannels > kMaxChannels || format->Format.nBlockAlign == 0)
        return STATUS_INVALID_PARAMETER;
    KernelMutexScope hold(mutex_);
    NTSTATUS status = CStreamEngine::AddFormat(format);
    return NT_SUCCESS(status) ? AddAltSetting(format, alternateSetting, false) : status;
}

NTSTATUS CUsbStreamEngine::AddNamedFormat(const WAVEFORMATEXTENSIBLE* format, UCHAR alternateSetting) {
    PAGED_CODE();
    if (format == nullptr || format->Format.nChannels > kMaxChannels || format->Format.nBlockAlign == 0)
        return STATUS_INVALID_PARAMETER;
    KernelMutexScope hold(mutex_);
    const NTSTATUS status = CStreamEngine::AddFormat(format);
    if (!NT_SUCCESS(status)) return status;
    if (altSettings_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    POSITION position = altSettings_->GetHeadPosition();
    PVOID data = nullptr;
    while (altSettings_->GetNext(&position, &data)) {
        const auto* entry = static_cast<const AltSettingEntry*>(data);
        if (entry->alternateSetting == alternateSetting &&
            std::memcmp(&entry->format, format, sizeof(entry->format)) == 0)
            return STATUS_SUCCESS;
    }
    return AddAltSetting(format, alternateSetting, true);
}

NTSTATUS CUsbStreamEngine::AddAltSetting(const WAVEFORMATEXTENSIBLE* format, UCHAR alternateSetting, bool byNaming) {
    if (altSettings_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    auto* entry = static_cast<AltSettingEntry*>(
        ExAllocatePoolWithTag(PagedPool, sizeof(AltSettingEntry), usb_tags::kStreamEngine));
    if (entry == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    entry->alternateSetting = alternateSetting;
    entry->addedByNaming = byNaming;
    std::memcpy(&entry->format, format, sizeof(entry->format));
    if (altSettings_->AddTail(entry) == nullptr) {
        ExFreePoolWithTag(entry, usb_tags::kStreamEngine);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

void CUsbStreamEngine::RemoveAltSettings(FormatPredicate drop) {
    PAGED_CODE();
    KernelMutexScope hold(mutex_);
    if (altSettings_ == nullptr) return;
    POSITION position = altSettings_->GetHeadPosition();
    POSITION current = position;
    PVOID data = nullptr;
    while (altSettings_->GetNext(&position, &data)) {
        const auto* entry = static_cast<const AltSettingEntry*>(data);
        if (entry->addedByNaming || drop(entry->format)) {
            altSettings_->RemoveAt(current);
            ExFreePoolWithTag(data, usb_tags::kStreamEngine);
        }
        current = position;
    }
}

// A plain format matches on channels, rate and bits with the sub-format
// beginning with its tag; an extensible one on its first cbSize + 18 bytes.
NTSTATUS CUsbStreamEngine::FindAltSetting(const WAVEFORMATEXTENSIBLE* format, PUCHAR alternateSetting) {
    if (format == nullptr || alternateSetting == nullptr || altSettings_ == nullptr) return STATUS_INVALID_PARAMETER;
    const WAVEFORMATEX& wanted = format->Format;
    if (wanted.nChannels > kMaxChannels || wanted.nBlockAlign == 0) return STATUS_INVALID_PARAMETER;
    const bool extensible = wanted.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
    const ULONGLONG compared = extensible ? ULONGLONG{wanted.cbSize} + sizeof(WAVEFORMATEX) : 0;
    if (extensible && compared > sizeof(WAVEFORMATEXTENSIBLE)) return STATUS_INVALID_PARAMETER;
    KernelMutexScope hold(mutex_);
    POSITION position = altSettings_->GetHeadPosition();
    PVOID data = nullptr;
    while (altSettings_->GetNext(&position, &data)) {
        const auto* entry = static_cast<const AltSettingEntry*>(data);
        const WAVEFORMATEX& offered = entry->format.Format;
        bool match = false;
        if (extensible) {
            match = std::memcmp(&entry->format, format, static_cast<size_t>(compared)) == 0;
        } else {
            USHORT subTag = 0;
            std::memcpy(&subTag, &entry->format.SubFormat, sizeof(subTag));
            match = offered.nChannels == wanted.nChannels && offered.nSamplesPerSec == wanted.nSamplesPerSec &&
                    offered.wBitsPerSample == wanted.wBitsPerSample && subTag == wanted.wFormatTag;
        }
        if (!match) continue;
        *alternateSetting = entry->alternateSetting;
        return STATUS_SUCCESS;
    }
    return STATUS_INVALID_PARAMETER;
}

bool CUsbStreamEngine::AltSettingAt(ULONG index, PUCHAR alternateSetting, WAVEFORMATEXTENSIBLE* format) {
    KernelMutexScope hold(mutex_);
    PVOID data = nullptr;
    if (altSettings_ == nullptr || !altSettings_->GetAt(index, &data)) return false;
    const auto* entry = static_cast<const AltSettingEntry*>(data);
    *alternateSetting = entry->alternateSetting;
    *format = entry->format;
    return true;
}

ULONG CUsbStreamEngine::AltSettingCount() const { return ListCount(altSettings_); }

ULONG CUsbStreamEngine::RatesOfAltSetting(UCHAR alternateSetting) const {
    if (altSettings_ == nullptr) return 0;
    ULONG rates = 0;
    POSITION outer = altSettings_->GetHeadPosition();
    PVOID data = nullptr;
    while (altSettings_->GetNext(&outer, &data)) {
        const auto* entry = static_cast<const AltSettingEntry*>(data);
        if (entry->alternateSetting != alternateSetting) continue;
        // Counted at its first entry only.
        bool seen = false;
        POSITION inner = altSettings_->GetHeadPosition();
        PVOID other = nullptr;
        while (!seen && altSettings_->GetNext(&inner, &other) && other != data) {
            const auto* earlier = static_cast<const AltSettingEntry*>(other);
            seen = earlier->alternateSetting == alternateSetting &&
                   earlier->format.Format.nSamplesPerSec == entry->format.Format.nSamplesPerSec;
        }
        if (!seen) ++rates;
    }
    return rates;
}

NTSTATUS CUsbStreamEngine::FindEntity(ULONG id, IAudioNode** entity) {
    if (entity == nullptr) return STATUS_INVALID_PARAMETER;
    *entity = nullptr;
    for (ULONG i = 0; i < GetEntityCount(); ++i) {
        IAudioNode* candidate = nullptr;
        if (NT_SUCCESS(GetEntity(i, &candidate)) && candidate->GetId() == id) *entity = candidate;
    }
    return *entity != nullptr ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

IUsbDeviceIo* CUsbStreamEngine::UsbDevice() { return hal_ != nullptr ? QueryUsbDeviceIo(hal_) : nullptr; }

ULONG CUsbStreamEngine::GetPacketsPerMs(ULONG alternateSetting) {
    Released<IUsbDeviceIo> usb(UsbDevice());
    if (!usb) return 1;
    const UCHAR* endpoint = FindEndpoint(usb->GetConfigurationDescriptor(), interfaceNumber_, alternateSetting,
                                         [](const UCHAR* d) {
                                             return (d[3] & kTransferTypeMask) == kIsochronous &&
                                                    (d[3] & kUsageTypeMask) == 0;
                                         });
    if (endpoint == nullptr || !usb->IsHighSpeed()) return 1;
    const UCHAR interval = endpoint[6];
    if (interval < 1 || interval > kHighSpeedMaxInterval) return 0;
    return 8u >> (interval - 1);
}

ULONG CUsbStreamEngine::GetMaxFramesPerPacket(ULONG alternateSetting, ULONG blockBytes) {
    Released<IUsbDeviceIo> usb(UsbDevice());
    if (!usb || blockBytes == 0) return 0;
    const UCHAR* endpoint = FindEndpoint(usb->GetConfigurationDescriptor(), interfaceNumber_, alternateSetting,
                                         [](const UCHAR*) { return true; });
    if (endpoint == nullptr) return 0;
    const USHORT maxPacket = static_cast<USHORT>((endpoint[4] | (endpoint[5] << 8)) & kPacketSizeMask);
    return maxPacket / blockBytes;
}

bool CUsbStreamEngine::ReadCurrentFrame(PULONG frame) {
    *frame = 0;
    Released<IUsbDeviceIo> usb(UsbDevice());
    ULONG current = 0;
    if (!usb || !NT_SUCCESS(usb->GetCurrentFrame(&current))) return false;
    *frame = current;
    return true;
}

ULONG CUsbStreamEngine::GetCurrentFrame() {
    ULONG frame = 0;
    ReadCurrentFrame(&frame);
    return frame;
}

BOOLEAN CUsbStreamEngine::IsAltSettingValid(ULONG) { return TRUE; }

NTSTATUS CUsbStreamEngine::ForwardContent(ULONG contentId, PVOID) {
    Released<IUsbDeviceIo> usb(UsbDevice());
    DRMFORWARD forward{};
    forward.DeviceObject = usb ? usb->GetLowerDevice() : nullptr;
    const USBD_PIPE_HANDLE pipe = DataPipe();
    forward.FileObject = static_cast<PFILE_OBJECT>(pipe);
    forward.Context = pipe;
    return PcForwardContentToDeviceObject(contentId, nullptr, &forward);
}

USBD_PIPE_HANDLE CUsbStreamEngine::DataPipe() const {
    if (interface_ == nullptr || dataPipeIndex_ >= interface_->NumberOfPipes) return nullptr;
    return interface_->Pipes[dataPipeIndex_].PipeHandle;
}

StreamState CUsbStreamEngine::State() { return static_cast<StreamState>(InterlockedOr(&state_, 0)); }
bool CUsbStreamEngine::StateIs(StreamState state) { return State() == state; }
LONG CUsbStreamEngine::Outstanding() { return InterlockedOr(&outstanding_, 0); }
bool CUsbStreamEngine::DeviceGone() { return InterlockedOr(&deviceGone_, 0) != 0; }
LONG CUsbStreamEngine::ExchangeState(StreamState state) { return InterlockedExchange(&state_, static_cast<LONG>(state)); }
void CUsbStreamEngine::MarkDeviceGone() { InterlockedExchange(&deviceGone_, 1); }
