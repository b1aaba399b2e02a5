#pragma once
// CMiniportWaveCyclic: the miniport of one engine's wave filter. A streaming
// pin whose ranges come from the engine's formats, a bridge pin to the
// topology filter, one DAC or ADC node, and at most one stream at a time.
#include "driver/adapter/adapter_common.h"
#include "driver/adapter/driver_object.h"
#include "driver/adapter/miniport_name.h"

// The interface the panel's configuration library enumerates wave filters by.
inline constexpr GUID KSCATEGORY_ORVANTA_ENUMERATION = base::GuidFromText("{488FF329-C235-47B7-BDC7-FBEA7BF18FEF}");

class CMiniportWaveCyclic : public CUnknown,
                            public IMiniportWaveCyclic,
                            public IMiniportName,
                            public IPowerNotify {
public:
    static constexpr ULONG kNameCharacters = 51;
    static constexpr ULONG kStreamingPin = 0;
    static constexpr ULONG kBridgePin = 1;

    CMiniportWaveCyclic(PUNKNOWN outerUnknown, ULONG engineIndex);
    ~CMiniportWaveCyclic() override;

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // IMiniport, IMiniportWaveCyclic (PASSIVE_LEVEL)
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* description) override;
    NTSTATUS DataRangeIntersection(ULONG pinId, PKSDATARANGE dataRange, PKSDATARANGE matchingDataRange,
                                   ULONG outputBufferLength, PVOID resultantFormat,
                                   PULONG resultantFormatLength) override;
    NTSTATUS Init(PUNKNOWN unknownAdapter, PRESOURCELIST resourceList, PPORTWAVECYCLIC port) override;
    NTSTATUS NewStream(PMINIPORTWAVECYCLICSTREAM* stream, PUNKNOWN outerUnknown, POOL_TYPE poolType, ULONG pin,
                       BOOLEAN capture, PKSDATAFORMAT dataFormat, PDMACHANNEL* dmaChannel,
                       PSERVICEGROUP* serviceGroup) override;

    // IMiniportName
    NTSTATUS GetBridgeTerminal(PULONG terminal) override;
    NTSTATUS GetSubdeviceName(PWSTR* name) override;

    // IPowerNotify
    void PowerChangeNotify(POWER_STATE powerState) override;

    // The stream's side (it holds a reference on this miniport meanwhile).
    void StreamOpened();
    void StreamClosed();
    PPORTWAVECYCLIC Port() const { return port_; }
    IStreamEngine* Engine() const { return engine_; }
    IAdapterCommon* Adapter() const { return adapter_; }
    ULONG EngineIndex() const { return engineIndex_; }
    DEVICE_POWER_STATE PowerState() const { return powerState_; }

private:
    NTSTATUS BuildRanges();
    void BuildDescriptor();
    NTSTATUS BuildName();
    void FreeAll();
    bool IsCapture() const;

    ULONG engineIndex_;
    PPORTWAVECYCLIC port_ = nullptr;
    IAdapterCommon* adapter_ = nullptr;
    IStreamEngine* engine_ = nullptr;
    PWSTR name_ = nullptr;
    KSDATARANGE_AUDIO* ranges_ = nullptr;
    PKSDATARANGE* rangePointers_ = nullptr;
    ULONG rangeCount_ = 0;
    PCPIN_DESCRIPTOR pins_[2] = {};
    PCNODE_DESCRIPTOR node_ = {};
    PCCONNECTION_DESCRIPTOR connections_[2] = {};
    GUID categories_[3] = {};
    PCFILTER_DESCRIPTOR descriptor_ = {};
    bool described_ = false;
    DEVICE_POWER_STATE powerState_ = PowerDeviceD0;
    volatile LONG openStreams_ = 0;
};

// The create function start-device hands every engine: a new wave miniport
// for the engine at `engineIndex`, returned with one reference.
NTSTATUS CreateMiniportWaveCyclic(PUNKNOWN* miniport, REFCLSID portClassId, PUNKNOWN outerUnknown,
                                  POOL_TYPE poolType, ULONG engineIndex);
