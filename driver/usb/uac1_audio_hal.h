#pragma once
// CUac1AudioHal: the hardware layer of a device whose AudioControl interface
// follows the USB Audio Class 1.0. It owns the entities parsed from the
// AudioControl descriptors (one reference each, in descriptor order), the
// control nodes and stream engines they give the HAL base, the capability
// record the engines' information is made from, and a status thread that
// turns the device's status words into jack re-evaluation and control-change
// events. The chip variants derive from it and replace single operations.
//
// The HAL is aggregated with the USB device object, its outer unknown, which
// is also its way to the headset (IUsbDeviceIo). Everything runs at
// PASSIVE_LEVEL; the entity list is built in Init and only read afterwards.
#include "driver/adapter/audio_hal.h"
#include "driver/adapter/usb_device_io.h"
#include "driver/usb/streaming_collection.h"
#include "driver/usb/streaming_parsers.h"
#include "driver/usb/uac_entity.h"
#include "platform/kernel/system_thread.h"
#include "platform/usb/urb.h"

class CUsbStreamEngine;
class Uac1StreamingWalk;

class CUac1AudioHal : public CAudioHal, public IAudioHalTopology {
public:
    static constexpr UCHAR kNoStatusEndpoint = 255;
    static constexpr KPRIORITY kStatusThreadPriority = 24;

    CUac1AudioHal(PUNKNOWN outerUnknown, USHORT vendorId, USHORT productId);
    ~CUac1AudioHal() override;

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // The class that starts every line this layer logs: a refusal names the
    // layer variant that made it.
    virtual const char* HalName() const { return "CUac1AudioHal"; }

    // IAdapterCommon
    NTSTATUS Init(PRESOURCELIST resourceList, PDEVICE_OBJECT functionalDeviceObject,
                  PDEVICE_OBJECT lowerDeviceObject, PDEVICE_OBJECT physicalDeviceObject) override;
    NTSTATUS Start() override;
    // Ends the status path (transfer cancelled and back, thread gone) before
    // it returns; always success.
    NTSTATUS Stop() override;
    NTSTATUS DetectCapabilities() override;
    NTSTATUS GetEngineInfo(ULONG direction, ULONG endpointType, EngineInfo* info) override;
    NTSTATUS GetEngineInfoByIndex(ULONG engineIndex, EngineInfo* info) override;

    // IAdapterPowerManagement
    void PowerChangeState(POWER_STATE newState) override;

    // IAudioHalTopology
    NTSTATUS ReinstallChangedSubdevices(PVOID unused) override;
    NTSTATUS GetCallbackObject(PCALLBACK_OBJECT* callbackObject) override;
    NTSTATUS ParseAudioControl(PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor, ULONG bytes) override;
    NTSTATUS ParseAudioStreaming(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                 PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor, ULONG bytes) override;
    NTSTATUS RestoreHardware(ULONG powerState) override;

    // The AudioStreaming walk with one parser variant; ParseAudioStreaming
    // uses the variant's own.
    NTSTATUS ParseAudioStreamingWith(const StreamingParser& parser, PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                     PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor, ULONG bytes);

    // The entity list: the last entity with that id (no reference added).
    NTSTATUS FindEntityById(ULONG id, CUacEntity** entity);
    NTSTATUS AddEntity(CUacEntity* entity);
    ULONG GetEntityCount();
    NTSTATUS GetEntity(ULONG index, CUacEntity** entity);
    bool HasChannelConfigChange(IStreamEngine* engine);
    NTSTATUS OnStatusInterrupt(ULONG originatorId);

    // Stream engine signal paths, added nodes and format lists.
    NTSTATUS AttachSignalPath(CUsbStreamEngine* engine, ULONG terminalNodeId);
    NTSTATUS AttachUpstreamNodes(CUsbStreamEngine* engine, ULONG startNodeId);
    virtual NTSTATUS AddExtraNodes(CUsbStreamEngine* engine);
    NTSTATUS AddPathMute(CUsbStreamEngine* engine);
    NTSTATUS AddMuteNode(ULONG nodeId, ULONG sourceId, ULONG channelCount, CUsbStreamEngine* engine);
    NTSTATUS AddSelectorNode(ULONG nodeId, ULONG sourceCount, const ULONG* sourceIds, CUsbStreamEngine* engine);
    NTSTATUS BuildFormatList(CUsbStreamEngine* engine, const UCHAR* formatType, ULONG formatTypeBytes,
                             USHORT formatTag, UCHAR alternateSetting, const WAVEFORMATEXTENSIBLE& formatTemplate);
    // The formats of a clocked (version 2.0) stream: the clock node's rates
    // by format type and bmFormats. A layer without clocks has none to give:
    // STATUS_INVALID_PARAMETER.
    virtual NTSTATUS BuildFormatList(CUsbStreamEngine* engine, ULONG clockId, UCHAR formatType, ULONG formats,
                                     UCHAR alternateSetting, const WAVEFORMATEXTENSIBLE& formatTemplate);

    USHORT VendorId() const { return vendorId_; }
    USHORT ProductId() const { return productId_; }
    UCHAR ControlInterfaceNumber() const { return controlInterfaceNumber_; }
    const EngineInfo& CapabilityRecord() const { return engineInfo_; }
    bool StatusThreadRunning() const { return statusEndpointIndex_ != kNoStatusEndpoint; }

protected:
    // What the variants replace: whether the topology interface is answered,
    // the entity class of each descriptor subtype and the entities' tag, and
    // how the streaming interfaces become engines.
    virtual bool AnswersTopology() const { return true; }
    // Vendor A's terminal mend and check belong to the plain 1.0 layer.
    virtual bool MendsVendorATerminals() const { return true; }
    // Whether a return to D0 restores the hardware before the nodes apply.
    virtual bool RestoresHardwareOnPowerUp() const { return true; }
    // The AudioControl interface protocol the walk accepts.
    virtual UCHAR ControlProtocol() const { return 0; }
    virtual ULONG EntityTag() const;
    virtual StreamingParserKind StreamingParserUsed() const { return StreamingParserKind::Uac1; }
    virtual NTSTATUS CreateEntity(UCHAR subtype, const UCHAR* descriptor, ULONG provisionalId, CUacEntity** entity);
    // Creates the status thread; tests replace it to make creation fail.
    virtual NTSTATUS CreateStatusThread(PHANDLE threadHandle);
    // Initialises an engine `parser` just created for this HAL (the
    // engine's Init with this HAL); a variant whose engines keep more of it
    // replaces this.
    virtual NTSTATUS InitStreamEngine(const StreamingParser& parser, CUsbStreamEngine* engine, ULONG direction);

    // The pool tag of the nodes the layer adds to the streams' paths.
    virtual ULONG AddedNodeTag() const;

    // Between a filter's removal and its new registration (the 2.0 layer
    // gives the system time to let go of the old filter).
    virtual void PauseAfterRename() {}
    // A renamed engine's filter installed again; `argument` is the one
    // ReinstallChangedSubdevices was given.
    virtual NTSTATUS OnRenamedEngine(IStreamEngine* engine, PVOID argument);

    // The capability steps every variant runs after filling the record.
    NTSTATUS FindAudioControlInterface(IUsbDeviceIo* usb);
    NTSTATUS FindAudioStreamingInterfaces(IUsbDeviceIo* usb);
    IUsbDeviceIo* UsbDevice();
    NTSTATUS SelectControlInterface(IUsbDeviceIo* usb, PUSBD_INTERFACE_INFORMATION* copy);
    // Keeps a referenced object of the thread `created` gave (at `priority`)
    // and closes its handle; on failure a thread that runs is stopped
    // through the events and waited for. The status.
    static NTSTATUS KeepThread(NTSTATUS created, HANDLE thread, KPRIORITY priority, PKTHREAD* object,
                               PKEVENT stopEvent, PKEVENT exitEvent);
    // A system thread of the HAL's (a kernel handle with full access).
    static NTSTATUS CreateHalThread(PHANDLE threadHandle, PKSTART_ROUTINE entry, PVOID context);
    // Tells a thread kept by KeepThread to stop, waits for its exit event
    // and its end, lets its object go and clears both events.
    static void EndThread(PKTHREAD* object, PKEVENT stopEvent, PKEVENT exitEvent);
    // Every engine's filter re-evaluated; the first failure ends the walk.
    NTSTATUS UpdateEverySubdevice();

    // Whether this layer's Start and Stop (and its destruction) run the
    // nodes' own start and stop; the 2.0 layer's do not.
    bool runsNodeStartStop_ = true;

private:
    friend class CUac1StatusPath;
    friend class Uac1StreamingWalk;
    NTSTATUS DetectModelCapabilities(IUsbDeviceIo* usb);
    void StopStatusThread();
    void ReleaseEntities();
    NTSTATUS LinkEntities();
    NTSTATUS CheckVendorATerminals();
    void RewriteVendorATerminal(const UCHAR* descriptor);
    NTSTATUS CreateStreamEngine(const StreamingParser& parser, UCHAR interfaceNumber, UCHAR terminalLink,
                                CUsbStreamEngine** created, PULONG clockNodeId);
    NTSTATUS ClockNodeOfTerminal(CUacEntity* terminal, PULONG clockNodeId);
    void HookUpChannelConfigurations();
    NTSTATUS AttachThroughMixers(CUsbStreamEngine* engine, ULONG terminalNodeId);

    static VOID StatusThreadEntry(PVOID context);
    void RunStatusThread();

    UCHAR controlInterfaceNumber_ = 0;
    StreamingCollection streamingCollection_;
    PUSBD_INTERFACE_INFORMATION statusInterface_ = nullptr;
    UCHAR statusEndpointIndex_ = kNoStatusEndpoint;
    PKTHREAD statusThread_ = nullptr;
    KEVENT stopEvent_;
    KEVENT exitEvent_;
    USHORT vendorId_;
    USHORT productId_;
    CPtrList* entities_ = nullptr;
};

// Creates a HAL of class T aggregated under `outerUnknown`, in non-paged
// pool with `tag`; the out value is its non-delegating unknown with one
// reference.
template <typename T>
NTSTATUS CreateAudioHal(PUNKNOWN* unknown, PUNKNOWN outerUnknown, USHORT vendorId, USHORT productId, ULONG tag) {
    if (unknown == nullptr) return STATUS_INVALID_PARAMETER;
    *unknown = nullptr;
    T* hal = new (NonPagedPool, tag) T(outerUnknown, vendorId, productId);
    if (hal == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    *unknown = hal->NonDelegatingUnknown();
    (*unknown)->AddRef();
    return STATUS_SUCCESS;
}
