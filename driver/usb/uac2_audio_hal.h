#pragma once
// CUac2AudioHal: the hardware layer of a device whose AudioControl interface
// follows the USB Audio Class 2.0. It shares the 1.0 layer's entity list,
// descriptor walk, linking, engine lookups and filter renaming, and differs
// in the entity classes it builds, the 6-byte interrupt messages its thread
// listens for (with a bulk IN pipe kept drained beside them), and the engine
// information it reports. Its Start and Stop only run that thread: the
// nodes' own start and stop are not this layer's.
#include "driver/usb/uac1_audio_hal.h"

// One 6-byte interrupt data message of the 2.0 class.
struct Uac2InterruptMessage {
    UCHAR info;
    UCHAR attribute;
    UCHAR channel;
    UCHAR selector;
    UCHAR interfaceNumber;
    UCHAR entityId;
};
constexpr ULONG kUac2InterruptMessageBytes = 6;

// Whether a transfer of `received` bytes is a control change of the
// AudioControl interface `controlInterface`: exactly one message, CUR,
// class-specific and from an interface.
bool IsUac2ControlChange(const UCHAR* message, ULONG received, UCHAR controlInterface);

class CUac2AudioHal : public CUac1AudioHal {
public:
    static constexpr KPRIORITY kInterruptThreadPriority = 16;

    CUac2AudioHal(PUNKNOWN outerUnknown, USHORT vendorId, USHORT productId);
    ~CUac2AudioHal() override;

    const char* HalName() const override { return "CUac2AudioHal"; }

    NTSTATUS Start() override;
    // Ends the interrupt thread before it returns; always success.
    NTSTATUS Stop() override;
    NTSTATUS DetectCapabilities() override;
    NTSTATUS GetEngineInfo(ULONG direction, ULONG endpointType, EngineInfo* info) override;
    NTSTATUS RestoreHardware(ULONG powerState) override;

    // Capture paths first turn their stereo-mix sums into terminals.
    NTSTATUS AddExtraNodes(CUsbStreamEngine* engine) override;
    NTSTATUS ExposeStereoMix(CUsbStreamEngine* engine);
    using CUac1AudioHal::BuildFormatList;
    // One format per rate of the clock node `clockId`: PCM when bmFormats
    // has bit 0, else the raw-data format at each rate the clock takes and
    // the interface accepts (bits 15, 31); type III: the S/PDIF formats of
    // bits 0 and 12.
    NTSTATUS BuildFormatList(CUsbStreamEngine* engine, ULONG clockId, UCHAR formatType, ULONG formats,
                             UCHAR alternateSetting, const WAVEFORMATEXTENSIBLE& formatTemplate) override;

    // A control of entity `entityId` changed on the device.
    NTSTATUS OnInterrupt(ULONG entityId, UCHAR selector, ULONG channel);

    UCHAR InterruptEndpointIndex() const { return interruptIndex_; }
    UCHAR BulkEndpointIndex() const { return bulkIndex_; }
    bool InterruptThreadRunning() const { return interruptIndex_ != kNoStatusEndpoint; }

protected:
    bool MendsVendorATerminals() const override { return false; }
    bool RestoresHardwareOnPowerUp() const override { return false; }
    UCHAR ControlProtocol() const override;
    ULONG EntityTag() const override;
    StreamingParserKind StreamingParserUsed() const override { return StreamingParserKind::Uac2; }
    ULONG AddedNodeTag() const override;
    NTSTATUS CreateEntity(UCHAR subtype, const UCHAR* descriptor, ULONG provisionalId, CUacEntity** entity) override;
    // Waits the "UpdateMiniportDelay" setting's milliseconds, when it is set.
    void PauseAfterRename() override;
    // Creates the interrupt thread; tests replace it to make creation fail.
    virtual NTSTATUS CreateInterruptThread(PHANDLE threadHandle);

private:
    friend class CUac2InterruptPath;
    NTSTATUS SelectAndFindPipes(IUsbDeviceIo* usb);
    void StopInterruptThread();
    void ForgetPipes();
    static VOID InterruptThreadEntry(PVOID context);

    PUSBD_INTERFACE_INFORMATION interface_ = nullptr;
    UCHAR interruptIndex_ = kNoStatusEndpoint;
    UCHAR bulkIndex_ = kNoStatusEndpoint;
    PKTHREAD thread_ = nullptr;
    KEVENT stopEvent_;
    KEVENT exitEvent_;
};
