#pragma once
// CUsbAudioDevice: the driver's one object per headset. It owns the USB side
// of the device (descriptors, the selected configuration, the bus interface,
// synchronous requests, port checks and cycles), imports the vendor INI file
// at Init, chooses the hardware layer by the AudioControl interface's
// protocol and the chip's model string, and aggregates it: the miniports'
// engine, node and callback requests are forwarded to that variant.
//
// Everything here runs at PASSIVE_LEVEL (Init, the start and removal paths,
// and every operation that waits: SubmitUrbSync, CheckPort, CyclePort,
// WaitReady). The present flag, the activity and stream counters and the
// port-cycled flag change with interlocked operations.
#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/asio_layout.h"
#include "driver/adapter/audio_hal.h"
#include "driver/adapter/engine_client_interface.h"
#include "driver/adapter/kernel_mutex.h"
#include "driver/adapter/pool_array.h"
#include "driver/adapter/usb_device_io.h"
#include "platform/io/process_attach.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/spin_lock.h"
#include "platform/kernel/timer.h"
#include "platform/usb/usb_bus_interface.h"
#include "platform/usb/usb_ioctl.h"
#include "platform/usb/usbdi.h"

// The timer resolution the device object asks for while it runs (100 ns units).
inline constexpr ULONG kOneMillisecond100ns = 10000;

class CUsbAudioDevice : public CAudioHal, public IUsbDeviceIo, public IAsioPrivate {
public:
    // A synchronous request is cancelled after this long, then waited for.
    static constexpr LONGLONG kUrbTimeout100ns = 500 * 10000LL;
    // WaitReady waits at most this long for each of its two events.
    static constexpr LONGLONG kReadyTimeout100ns = 500 * 10000LL;
    static constexpr LONGLONG kPortRetryDelay100ns = 100 * 10000LL;
    static constexpr ULONG kStringTransferBytes = 256;
    static constexpr ULONG kStringBufferBytes = 260;
    static constexpr ULONG kModelStringBytes = 104;
    static constexpr UCHAR kStringDescriptorType = 3;
    static constexpr USHORT kEnglishUs = 0x0409;
    // The variant's topology interface, answered by the device when the
    // variant has one.
    static constexpr GUID kAudioHalTopologyId = base::GuidFromText("{B00C6788-253F-4638-9460-336A8BE6EE9A}");

    explicit CUsbAudioDevice(PUNKNOWN outerUnknown);
    ~CUsbAudioDevice() override;

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // IAdapterCommon: the variant answers; the device keeps no nodes or
    // engines of its own.
    NTSTATUS GetEngineInfoByIndex(ULONG engineIndex, EngineInfo* info) override;
    NTSTATUS GetComponentId(KSCOMPONENTID* componentId) override;
    ULONG GetEngineCount() override;
    NTSTATUS GetEngine(ULONG index, IStreamEngine** engine) override;
    ULONG GetNodeCount() override;
    NTSTATUS GetNode(ULONG index, IAudioNode** node) override;
    NTSTATUS Init(PRESOURCELIST resourceList, PDEVICE_OBJECT functionalDeviceObject,
                  PDEVICE_OBJECT lowerDeviceObject, PDEVICE_OBJECT physicalDeviceObject) override;
    NTSTATUS Start() override;
    NTSTATUS Stop() override;
    NTSTATUS RegisterCallback(PCALLBACK_FUNCTION routine, PVOID context, PVOID* registration) override;
    NTSTATUS UnregisterCallback(PVOID registration) override;
    NTSTATUS WaitReady() override;
    NTSTATUS DetectCapabilities() override;  // StartHardware
    NTSTATUS PostInit() override;

    // IAdapterPowerManagement (usb_device_power.cpp): the variant re-arms
    // its controls on D0.
    void PowerChangeState(POWER_STATE newState) override;
    NTSTATUS QueryPowerChangeState(POWER_STATE newStateQuery) override;
    NTSTATUS QueryDeviceCapabilities(PDEVICE_CAPABILITIES capabilities) override;

    // Selective suspend: the first expiry 5 s after arming, then every 5 s.
    static constexpr LONGLONG kSuspendFirstDue100ns = 5000 * 10000LL;
    static constexpr LONG kSuspendPeriodMs = 5000;
    // ReadSelectiveSuspend's selectors.
    static constexpr ULONG kSelectiveSuspendEnabled = 1;
    static constexpr ULONG kDeviceSelectiveSuspended = 0;
    // A value of the device's "Device Parameters" key, looked up under each
    // hardware id (cut at its comma) and the instance name; a later id's
    // find overwrites an earlier one. Missing keys and values leave `out`.
    NTSTATUS ReadSelectiveSuspend(ULONG selector, ULONG size, PVOID out);
    bool IsIdle();
    NTSTATUS SubmitIdleNotification();
    void CancelIdleNotification();
    bool SelectiveSuspendEnabled() const { return selectiveSuspendEnabled_; }

    // IUsbDeviceIo
    PUSB_CONFIGURATION_DESCRIPTOR GetConfigurationDescriptor() override;
    USBD_CONFIGURATION_HANDLE GetConfigurationHandle() override;
    UCHAR GetControlInterfaceNumber() override;
    NTSTATUS SetDevicePresent(UCHAR present) override;
    NTSTATUS SendIrp(PIRP irp) override;
    NTSTATUS SubmitUrbSync(PURB urb) override;
    NTSTATUS GetCurrentFrame(PULONG frame) override;
    PIRP AllocateIrp() override;
    NTSTATUS FreeIrp(PIRP irp) override;
    BOOLEAN IsHighSpeed() override;
    BOOLEAN CheckPort() override;
    BOOLEAN CyclePort() override;
    PDEVICE_OBJECT GetLowerDevice() override;
    LONG AddStream() override;
    LONG RemoveStream() override;
    NTSTATUS SelectHal() override;

    // IAsioPrivate (asio_interface.cpp, asio_buffers.cpp): every request
    // runs under the ASIO mutex at PASSIVE_LEVEL.
    NTSTATUS AsioOpen(PFILE_OBJECT fileObject) override;
    NTSTATUS AsioReserved(PFILE_OBJECT fileObject) override;
    NTSTATUS AsioClose(PFILE_OBJECT fileObject) override;
    NTSTATUS AsioGetDriverName(PFILE_OBJECT fileObject, PCHAR name, ULONG bufferBytes, PULONG neededBytes) override;
    NTSTATUS AsioGetChannels(PFILE_OBJECT fileObject, asio::ChannelsAnswer* answer) override;
    NTSTATUS AsioGetChannelInfo(PFILE_OBJECT fileObject, asio::ChannelInfo* info) override;
    NTSTATUS AsioSetEvent(PFILE_OBJECT fileObject, HANDLE event) override;
    NTSTATUS AsioReleaseEvent(PFILE_OBJECT fileObject) override;
    NTSTATUS AsioIsBufferOwned(PFILE_OBJECT fileObject, PULONG owned) override;
    NTSTATUS AsioGetSampleTypes(PFILE_OBJECT fileObject, PULONG types, ULONG bufferBytes, PULONG neededBytes) override;
    NTSTATUS AsioGetLatencyList(PFILE_OBJECT fileObject, asio::LatencyList* list) override;
    NTSTATUS AsioSetSampleType(PFILE_OBJECT fileObject, ULONG sampleType) override;
    NTSTATUS AsioSetLatency(PFILE_OBJECT fileObject, ULONG latencyIndex) override;
    NTSTATUS AsioGetLatencies(PFILE_OBJECT fileObject, PULONG inputSamples, PULONG outputSamples) override;
    NTSTATUS AsioGetSampleRate(PFILE_OBJECT fileObject, PULONG rate) override;
    NTSTATUS AsioCanSampleRate(PFILE_OBJECT fileObject, ULONG rate) override;
    NTSTATUS AsioSetSampleRate(PFILE_OBJECT fileObject, ULONG rate) override;
    NTSTATUS AsioGetBufferSize(PFILE_OBJECT fileObject, asio::BufferSize* size) override;
    NTSTATUS AsioMapBuffers(PFILE_OBJECT fileObject, const VOID* input, ULONG inputLength, PVOID output,
                            ULONG outputLength, PULONG returned) override;
    NTSTATUS AsioUnmapBuffers(PFILE_OBJECT fileObject) override;
    NTSTATUS AsioStart(PFILE_OBJECT fileObject, HANDLE event) override;
    NTSTATUS AsioStop(PFILE_OBJECT fileObject, PIRP irp) override;
    NTSTATUS AsioCanUseMode(PFILE_OBJECT fileObject, ULONG mode) override;
    NTSTATUS AsioSetMode(PFILE_OBJECT fileObject, ULONG mode) override;
    NTSTATUS AsioGetMode(PFILE_OBJECT fileObject, PULONG mode) override;

    // The transfer grouping of an ASIO buffer: transfers of `milliseconds`,
    // `count` of them per buffer.
    struct TransferGroup {
        ULONG milliseconds;
        ULONG count;
    };
    static TransferGroup GroupTransfers(ULONG bufferFrames, ULONG rate, ULONG mode);
    // Ring bytes of `channels` at `rate` for a sample type (PCM) or in DSD
    // mode; 0 for an unknown type.
    static ULONG RingBytes(ULONG channels, ULONG rate, ULONG sampleType, ULONG mode);
    // The engine clients' data-path routine; `context` is the device.
    static VOID AsioEngineCallback(PVOID context, PVOID argument1, PVOID argument2);
    // Test views: the kernel's ring state of engine `index`, and the owned flag.
    asio::RingState AsioRingStateOf(ULONG index);
    bool AsioStreaming() const { return asioStreaming_; }

    // Read while the port check, a failed request or removal clears it on
    // another thread.
    bool IsPresent() const { return ReadULongAcquire(reinterpret_cast<ULONG const volatile*>(&present_)) != 0; }
    // Streams that selected a nonzero setting and have not given it back.
    LONG StreamCount() { return InterlockedCompareExchange(&streams_, 0, 0); }
    USHORT VendorId() const { return vendorId_; }
    USHORT ProductId() const { return productId_; }

protected:
    // Signalled while no idle request and no power-up is on its way; the
    // power paths clear them (and tests, to see WaitReady's bound).
    KEVENT idleRequestDone_;
    KEVENT powerUpDone_;
    KEVENT suspendWorkDone_;

private:
    // Completion routine of the device's own IRPs: signals the KEVENT in
    // `context` and keeps the IRP for its sender.
    static NTSTATUS SignalCompletion(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
    // Start-up steps (usb_device_start.cpp).
    NTSTATUS ReadDeviceDescriptor();
    NTSTATUS ReadConfigurationDescriptor();
    NTSTATUS SelectConfiguration();
    NTSTATUS QueryBusInterface();
    NTSTATUS ReadDescriptor(UCHAR type, UCHAR index, USHORT language, PVOID buffer, ULONG length, ULONG* received);
    // The HAL choice (usb_device_hal_choice.cpp).
    NTSTATUS ReadModelString(PWSTR model, ULONG capacity, ULONG* characters);
    NTSTATUS AggregateVariant(PUNKNOWN variant);
    void ReleaseVariant();
    // Device names (usb_device_names.cpp).
    void UpdateDeviceNames();
    NTSTATUS ReadTrimmedString(UCHAR stringIndex, PoolArray<UCHAR>& buffer, PWSTR* text, ULONG* characters);
    NTSTATUS WriteStringValue(UCHAR stringIndex, ULONG selector);
    NTSTATUS WriteEnumValue(ULONG selector, PCWSTR text, ULONG bytes);
    // Port recovery (usb_device_port.cpp).
    NTSTATUS SendPortRequest(ULONG ioControlCode, PVOID argument1);
    void TellVariantPowerState(DEVICE_POWER_STATE state);
    // ASIO set-up and settings (asio_settings.cpp).
    NTSTATUS SetUpAsio();
    void FreeAsioRecords();
    void PersistAsioValue(PCWSTR name, ULONG value);
    void PersistSampleType(ULONG sampleType);
    void PersistLatency(ULONG latencyIndex);
    void PersistSampleRate(ULONG rate);
    void SignalResetEvents();
    // Runs `body` on the file object's client under the ASIO mutex; no
    // client: STATUS_INVALID_PARAMETER.
    template <typename Body>
    NTSTATUS WithAsioClient(PFILE_OBJECT fileObject, Body body) {
        KernelMutexScope lock(asioPowerMutex_);
        asio::ClientRecord* client = FindAsioClient(fileObject);
        return client == nullptr ? STATUS_INVALID_PARAMETER : body(*client);
    }
    static NTSTATUS ReferenceAsioEvent(HANDLE handle, PKEVENT* event);
    // The owner changes under the device spin lock too: the data path reads
    // its buffer event there.
    void SetAsioOwner(asio::ClientRecord* owner);
    // ASIO clients (asio_clients.cpp); the caller holds the ASIO mutex.
    asio::ClientRecord* FindAsioClient(PFILE_OBJECT fileObject);
    void CloseAsioClient(asio::ClientRecord* client);
    void CloseAllAsioClients();
    // The ASIO engines (asio_engines.cpp): an engine serves ASIO when its
    // information record says so. Channels and formats come from the
    // engine's full format list.
    bool IsAsioEngine(ULONG index);
    ULONG AsioEngineCount();
    ULONG AsioEngineChannels(IStreamEngine* engine, ULONG mode);
    // Bit i: every ASIO engine offers asio::kListedTypes[i] (all bits when
    // there is no ASIO engine).
    ULONG AsioTypeIntersection();
    // Every ASIO engine has a format of the mode (at `rate`, unless
    // `anyRate`): else STATUS_UNSUCCESSFUL; no ASIO engine:
    // STATUS_INVALID_PARAMETER.
    NTSTATUS AsioCheckEngines(ULONG rate, ULONG mode, bool anyRate);
    NTSTATUS AsioCheckRate(ULONG rate, ULONG mode);
    NTSTATUS AsioCheckMode(ULONG mode);
    NTSTATUS BuildEngineFormat(ULONG index, ULONG sampleType, ULONG mode, WAVEFORMATEXTENSIBLE* format);
    // Buffers and streaming (asio_buffers.cpp); the caller holds the ASIO mutex.
    NTSTATUS CreateRings(const asio::ClientRecord& client);
    void MarkRequestedChannels(const asio::MapPair* pairs, ULONG count);
    void ChooseNotifyEngine();
    NTSTATUS OpenEngineClients(const asio::ClientRecord& client);
    void CloseEngineClients();
    void FreeRings();
    void DropBufferEvent(asio::ClientRecord* client);
    void ServeAsioRecord(const CyclicControlRecord& record);
    // `prepared`: every in-use engine was prepared (a later start may still
    // have failed, leaving the engines started so far running).
    NTSTATUS StartStreaming(bool* prepared);
    void StopStreaming();
    void ArmNotifications(PKEVENT event);
    void SendVendorStreamingRequest(USHORT value);
    void FillRingsWithSilence();
    NTSTATUS StopOwner(asio::ClientRecord* client);
    void UnmapOwnerBuffers(asio::ClientRecord* client);
    // The held AsioStop (asio_held_stop.cpp).
    NTSTATUS HoldAsioStop(PIRP irp);
    PIRP TakeHeldAsioStop();
    void CompleteHeldAsioStop(NTSTATUS status);
    void ReplayHeldAsioStop();
    static VOID CancelHeldAsioStop(PDEVICE_OBJECT deviceObject, PIRP irp);
    // Power seams: the caller holds the ASIO mutex.
    void AsioLeaveD0();
    void AsioEnterD0();
    // Selective suspend (usb_device_power.cpp).
    void ArmSuspendTimer();
    void StopSelectiveSuspend();
    // Gives back `releases` of the idle IRP's two; the party that gives the
    // last frees it and sets idle-request-done.
    void ReleaseIdleIrp(PIRP irp, LONG releases);
    void EndIdleRequest();
    void DropSuspendWork();
    // Takes the pending idle IRP and cancels it: always (the device cannot
    // go down as the hub asks), or only while the device is busy or going
    // (a request from above, destruction).
    enum class IdleCancel { WhenBusy, Always };
    void CancelIdleIrp(IdleCancel when);
    void RequestPowerUp();
    static VOID SuspendTimerDpc(PKDPC dpc, PVOID context, PVOID argument1, PVOID argument2);
    static VOID SuspendWork(PDEVICE_OBJECT deviceObject, PVOID context);
    static VOID IdleCallback(PVOID context);
    static NTSTATUS IdleRequestCompletion(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);

    // The variant: its inner unknown (one reference) and the interfaces
    // taken from it (their references given back to the device).
    PUNKNOWN variant_;
    IAdapterCommon* variantCommon_;
    IAdapterPowerManagement* variantPower_;
    PUNKNOWN variantTopology_;

    USHORT vendorId_;
    USHORT productId_;
    UCHAR manufacturerIndex_;
    UCHAR productIndex_;
    PUSB_CONFIGURATION_DESCRIPTOR configuration_;  // wTotalLength bytes as received, tag USBd
    USBD_CONFIGURATION_HANDLE configurationHandle_;
    PUCHAR interfaceCopies_;  // each interface's information entry, Length bytes each, tag USBd
    ULONG interfaceCount_;
    UCHAR controlInterface_;
    volatile LONG present_;
    BOOLEAN highSpeed_;
    volatile LONG portCycled_;
    CCHAR stackSize_;
    USB_BUS_INTERFACE_USBDI_V1 busInterface_;
    bool busInterfaceHeld_;
    CKernelMutex asioPowerMutex_;
    CKernelMutex portMutex_;
    volatile LONG activity_;
    volatile LONG streams_;
    bool selectiveSuspendEnabled_;
    // The idle request under powerLock_: the pending flag, the IRP (null once
    // the cancel path took it) and its callback record. Cancellation and
    // completion each give back one of the IRP's two releases.
    KSPIN_LOCK powerLock_;
    bool idleRequestPending_;
    PIRP idleIrp_;
    PUSB_IDLE_CALLBACK_INFO idleCallbackInfo_;
    volatile LONG idleIrpReleases_;
    // Set once destruction begins: no completion re-arms the timer and no
    // idle request is sent after it.
    bool suspendStopping_;
    // The suspend work items queued and not yet done, plus one that the
    // device holds until StopSelectiveSuspend: whoever brings it to zero
    // sets suspendWorkDone_, so destruction waits for the last item, not
    // for whichever item happens to finish first.
    volatile LONG suspendWorkCount_;
    KTIMER suspendTimer_;
    KDPC suspendDpc_;
    bool timerResolutionSet_;

    // ASIO state: requests and power changes hold asioPowerMutex_; the data
    // path and ArmNotifications hold asioLock_ (the device spin lock) for the
    // ring positions, counters and the owner's buffer event.
    KSPIN_LOCK asioLock_;
    LIST_ENTRY asioClients_;
    asio::ClientRecord* asioOwner_;
    volatile LONG asioOwned_;
    ULONG asioSampleType_;
    ULONG asioRequestedType_;
    ULONG asioLatencyIndex_;
    ULONG asioSampleRate_;
    ULONG asioBufferFrames_;
    ULONG asioBytesPerSample_;
    asio::EngineRecord* asioRecords_;  // one per engine, tag USBd
    // The process the rings' user views were mapped into (null: none mapped).
    PEPROCESS asioViewsProcess_;
    asio::RingState* asioRings_;       // one per engine, tag USBd
    ULONG asioRecordCount_;
    bool asioStreaming_;
    bool asioWasStreaming_;
    // A stop request held while the device was out of D0; guarded by the
    // cancel spin lock against its cancel routine.
    PIRP asioHeldStop_;
};
