#pragma once
// CHva1AudioHal: the hardware layer of headsets built on the HVA1 chip. A
// version 1.0 layer that, before anything is parsed, reads the product's
// fourteen switches, applies the per-product rules and trims the chip's fixed
// descriptor to them; keeps shadows of the chip's six registers, written
// through its HID interface and restored on every power-up; and instead of a
// status thread may poll the jack, driving unit 11's forced mute and the
// render path's jack gain unit.
//
// Its streaming parser makes CHva1RenderStream render engines, which keep
// this HAL for the chip's register writes, and then puts the chip's units
// in their chains: the jack gain unit on the jack-polling product (the HAL
// keeps the last one made) and the channel-pair swap wherever 7.1 goes out.
// Until the chip's own entity classes exist, the version 1.0 classes serve
// (CreateEntity is the seam).
#include "driver/adapter/kernel_mutex.h"
#include "driver/usb/hva1_descriptor_trim.h"
#include "driver/usb/hva1_units.h"
#include "driver/usb/uac1_audio_hal.h"
#include "platform/kernel/timer.h"

class CHva1AudioHal : public CUac1AudioHal, public IHva1ChipAccess {
public:
    static constexpr ULONG kRegisterCount = 6;
    static constexpr USHORT kFlagRestore = 0x2;  // written again after power-up
    static constexpr USHORT kFlagUnwritten = 0x1;  // cleared by every successful write
    static constexpr KPRIORITY kJackThreadPriority = 16;
    static constexpr ULONG kJackSamples = 30;
    static constexpr LONG kJackPeriodMs = 50;
    static constexpr UCHAR kJackThroughUnit = 11;

    struct ChipRegister {
        USHORT value;
        USHORT flags;
    };

    CHva1AudioHal(PUNKNOWN outerUnknown, USHORT vendorId, USHORT productId);
    ~CHva1AudioHal() override;
    const char* HalName() const override { return "CHva1AudioHal"; }

    DECLARE_STD_UNKNOWN()
    // Also IHva1ChipAccess, for the chip's entities, nodes and render stream.
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // IAdapterCommon
    NTSTATUS Start() override;
    // Ends the jack thread before it returns; always success.
    NTSTATUS Stop() override;
    NTSTATUS DetectCapabilities() override;

    // IAudioHalTopology. ReinstallChangedSubdevices is the 1.0 layer's,
    // given the id of the terminal whose type changed: after the renaming
    // that terminal is re-evaluated (OnRenamedEngine) instead of the
    // filter's re-installation.
    NTSTATUS RestoreHardware(ULONG powerState) override;
    // The HVA1 parser's walk, then the chip's units in every render chain.
    NTSTATUS ParseAudioStreaming(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                 PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor, ULONG bytes) override;

    // The product's switches trimmed into `configuration` (the device
    // object's copy); the implied switches stay set.
    NTSTATUS TrimDescriptors(PUSB_CONFIGURATION_DESCRIPTOR configuration);
    // Register `reg` (0..5) := `value` under `mask` (0: nothing, success;
    // 0xFFFF: the whole value), merged with its shadow. One HAL mutex covers
    // the merge, the request and the shadow's update, so concurrent writers
    // never lose each other's bits; the shadow changes only on success.
    NTSTATUS WriteChipRegister(ULONG reg, USHORT value, USHORT mask) override;
    USHORT ReadChipShadow(ULONG reg) override;
    UCHAR SupportHPOut() override { return switches_.supportHPOut; }
    UCHAR SupportSpdifOut() override { return switches_.supportSpdifOut; }
    UCHAR Disable8ChOutSupported() override { return switches_.disable8ChOutSupported; }
    // Register 5's pulse (low, 1 ms on the machine clock, high), then every
    // register of 0..4 marked for restore; the first failure ends it.
    NTSTATUS RestoreChipRegisters(ULONG unused);

    // The render chain's jack gain unit (referenced; null lets it go).
    void SetJackGainUnit(CHva1JackGainUnit* unit);
    CHva1JackGainUnit* JackGainUnit() const { return jackGainUnit_; }
    // Whether the render chains take the channel-pair swap: not on vendor
    // E's devices, product 0x268E, or with 8 channels switched off.
    bool SwapsChannelPairs() const;

    const Hva1Switches& Switches() const { return switches_; }
    ChipRegister Register(ULONG reg);
    bool JackPollingEnabled() const { return jackPolling_ != 0; }
    bool JackThreadRunning() const { return jackThreadRunning_ != 0; }

protected:
    bool MendsVendorATerminals() const override { return false; }
    ULONG EntityTag() const override;
    // The chip's own classes where it has them (MakeHva1Entity), else the 1.0 ones.
    NTSTATUS CreateEntity(UCHAR subtype, const UCHAR* descriptor, ULONG provisionalId, CUacEntity** entity) override;
    // Creates the jack thread; tests replace it to make creation fail.
    virtual NTSTATUS CreateJackThread(PHANDLE threadHandle);
    NTSTATUS OnRenamedEngine(IStreamEngine* engine, PVOID argument) override;
    StreamingParserKind StreamingParserUsed() const override { return StreamingParserKind::Hva1; }
    // The HVA1 parser's render engines keep this HAL.
    NTSTATUS InitStreamEngine(const StreamingParser& parser, CUsbStreamEngine* engine, ULONG direction) override;

private:
    friend class CHva1JackPoll;
    NTSTATUS ReadIdentification(IUsbDeviceIo* usb, UCHAR* x, UCHAR* y);
    void ReadSwitches();
    void ApplyProductRules(UCHAR x, UCHAR y);
    void StopJackThread();
    // A new `Unit` in every render engine's chain, each chain's buffers
    // made after it; `keep` (may be null) sees each unit. The first failure.
    template <typename Unit>
    NTSTATUS AddToRenderChains(void (*keep)(CHva1AudioHal& hal, Unit* unit));
    static VOID JackThreadEntry(PVOID context);

    ChipRegister registers_[kRegisterCount] = {};
    UCHAR jackPolling_ = 0;
    UCHAR jackThreadRunning_ = 0;
    KTIMER jackTimer_;
    Hva1Switches switches_;
    CHva1JackGainUnit* jackGainUnit_ = nullptr;
    CKernelMutex registerLock_;
    PKTHREAD jackThread_ = nullptr;
    KEVENT jackStopEvent_;
    KEVENT jackExitEvent_;
};
