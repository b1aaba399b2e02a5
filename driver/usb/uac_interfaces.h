#pragma once
// The interfaces between the USB audio layer's entities, their nodes and the
// HAL: the feature unit's device side (switch and level requests), the entity
// form of a terminal and of a selector unit, and the HAL's topology side.
// Channel indexes are node channels (logical channels counted from 0); levels
// are signed 32-bit values in 1/65536 dB.
#include "driver/adapter/node_interfaces.h"
#include "platform/usb/usb_standard.h"

class CAudioHal;

inline constexpr GUID IID_IFeatureUnitSwitch = base::GuidFromText("{AE45E80C-D8A3-4E59-B8DF-C0EC0B62F3CC}");
inline constexpr GUID IID_IFeatureUnitLevel = base::GuidFromText("{934E9EE1-3402-4AE4-B520-E1E4925FAC8E}");
inline constexpr GUID IID_IAudioHalTopology = base::GuidFromText("{B00C6788-253F-4638-9460-336A8BE6EE9A}");
// Our own ids: the entity forms are not the node interfaces of the same names.
inline constexpr GUID IID_IUacTerminal = base::GuidFromText("{6A1F3C52-0B7E-4D19-9C3A-52E8D0B4A7F1}");
inline constexpr GUID IID_IUacSelectorUnit = base::GuidFromText("{C4B2E8D7-31A6-4F05-8E9B-7D0A6C5F2B13}");
inline constexpr GUID IID_IUacClockSource = base::GuidFromText("{5D83A1E6-7C2B-4A9F-B0E4-19F6C8D2A735}");
inline constexpr GUID IID_ITerminalClock = base::GuidFromText("{E2FABFB5-CA88-4F28-AFF8-48505FDC234B}");

// Control selectors of the version 1.0 feature unit the driver uses; vendor
// selectors have bit 7 set.
enum UacSelector : UCHAR {
    kSelectorMute = 1,
    kSelectorVolume = 2,
    kSelectorBass = 3,
    kSelectorMid = 4,
    kSelectorTreble = 5,
    kSelectorAgc = 7,
    kSelectorLoudness = 10,
    kSelectorGain = 12,             // version 2.0: input gain pad
    kSelectorSoftwareVolume = 0x82, // version 2.0 vendor: a volume the driver also applies
    kSelectorSwitch18 = 0x90,       // version 2.0 vendor: the device switch
    kSelectorEffect139 = 139,
    kSelectorEffect140 = 140,
};

struct IFeatureUnitSwitch : IUnknown {
    STDMETHOD(GetControl)(UCHAR selector, ULONG channel, PUCHAR value) = 0;
    STDMETHOD(SetControl)(UCHAR selector, ULONG channel, UCHAR value) = 0;
    STDMETHOD(GetChannelCount)(UCHAR selector, PULONG count) = 0;
    STDMETHOD(BuildNodes)(CAudioHal* hal) = 0;
};

struct IFeatureUnitLevel : IUnknown {
    STDMETHOD(GetControl)(UCHAR selector, ULONG channel, PLONG value) = 0;
    STDMETHOD(SetControl)(UCHAR selector, ULONG channel, LONG value) = 0;
    STDMETHOD(GetRange)(UCHAR selector, PLONG maximum, PLONG minimum, PLONG step) = 0;
    STDMETHOD(GetChannelCount)(UCHAR selector, PULONG count) = 0;
};

// A terminal entity: its endpoint types (one current), the jacks of each
// offered type (by type index), and its node builder.
struct IUacTerminal : IUnknown {
    STDMETHOD(GetType)(PULONG type) = 0;
    STDMETHOD(GetTypeCount)(PULONG count) = 0;
    // In: room in `types`; out: the number of types.
    STDMETHOD(GetTypes)(PULONG count, PULONG types) = 0;
    STDMETHOD(SelectType)(ULONG type) = 0;
    STDMETHOD(GetJackCount)(ULONG typeIndex, PULONG count) = 0;
    // Past its argument checks (STATUS_INVALID_PARAMETER) it always copies
    // the records; a failure after that is the connection state's.
    STDMETHOD(GetJacks)(ULONG bytes, PVOID jacks, ULONG typeIndex) = 0;
    STDMETHOD(GetPinInfo)(TerminalPinInfo* info) = 0;
    STDMETHOD(BuildNodes)(CAudioHal* hal) = 0;
};

// A selector unit entity: the device's selection (1-based).
struct IUacSelectorUnit : IUnknown {
    STDMETHOD(GetSelection)(PULONG selection) = 0;
    STDMETHOD(Select)(ULONG selection) = 0;
    STDMETHOD(GetInputCount)(PULONG count) = 0;
    STDMETHOD(BuildNodes)(CAudioHal* hal) = 0;
};

// A version 2.0 clock source entity: its discrete rates (Hz), asked with
// RANGE, and the current rate and validity, asked and set with CUR.
struct IUacClockSource : IUnknown {
    // In: room in `rates`; out: the rates written (lowered to what the clock
    // has and to the whole subranges it sent). A subrange that is no single
    // rate is left unwritten and makes the answer STATUS_INVALID_PARAMETER.
    STDMETHOD(GetRates)(PULONG count, PULONG rates) = 0;
    STDMETHOD(GetRateCount)(PULONG count) = 0;
    STDMETHOD(SetCurrentRate)(ULONG rate) = 0;
    STDMETHOD(GetCurrentRate)(PULONG rate) = 0;
    STDMETHOD(IsValid)(PUCHAR valid) = 0;
};

// A version 2.0 terminal's clock: the id of the clock source it runs on.
struct ITerminalClock : IUnknown {
    STDMETHOD(GetClockSourceId)(PULONG clockId) = 0;
};

// The HAL's topology side. `ParseAudioControl` and `ParseAudioStreaming`
// take the configuration bytes from the interface descriptor to the end.
struct IAudioHalTopology : IUnknown {
    STDMETHOD(ReinstallChangedSubdevices)(PVOID unused) = 0;
    STDMETHOD(GetCallbackObject)(PCALLBACK_OBJECT* callbackObject) = 0;
    STDMETHOD(ParseAudioControl)(PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor, ULONG bytes) = 0;
    STDMETHOD(ParseAudioStreaming)(PUSB_CONFIGURATION_DESCRIPTOR configuration,
                                   PUSB_INTERFACE_DESCRIPTOR interfaceDescriptor, ULONG bytes) = 0;
    STDMETHOD(RestoreHardware)(ULONG powerState) = 0;
};
