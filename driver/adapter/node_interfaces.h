#pragma once
// The control-node interfaces, their ids and the order of their operations,
// plus the processing-unit interface a stream engine runs and the selector
// listener interface. Levels cross these interfaces as signed 32-bit values
// in 1/65536 dB (0x80000000 is silence). Channel indexes count logical
// channels from 0. Every null output pointer gives STATUS_INVALID_PARAMETER
// unless an operation says otherwise.
#include "driver/adapter/port_class.h"
#include "platform/kernel/callback_object.h"

#define ORV_NODE_GUID(name, text) inline constexpr GUID name = base::GuidFromText(text)

ORV_NODE_GUID(IID_IAudioNode, "{200AFF7F-71A4-4FFC-BF4F-61F2B8A522B5}");
ORV_NODE_GUID(IID_IAudioSwitch, "{8EDE1D42-90E4-4B08-96EF-7CBBC472F9ED}");
ORV_NODE_GUID(IID_IAudioLevel, "{B0446B44-06EB-403F-8B78-E1E963DEA3CD}");
ORV_NODE_GUID(IID_IAudioMux, "{524FA5C2-9FBF-4FC8-B8D2-DC302DEDB0DF}");
ORV_NODE_GUID(IID_IAudioTerminal, "{540C5664-4620-4FDB-9B81-7E2145D95BE3}");
ORV_NODE_GUID(IID_IChannelConfig, "{DC7604D8-C1F4-4EA1-818C-F744191B5B18}");
ORV_NODE_GUID(IID_IAudioClock, "{E1A6E8A0-3C43-4950-901B-9E84F6C3C2EC}");
ORV_NODE_GUID(IID_IEffectSwitch, "{34480E1C-F752-41EE-81AE-70174C8FB3B3}");
ORV_NODE_GUID(IID_INodeEndpointType, "{03449A8C-92DC-45CA-859F-AC21AD70C59F}");
ORV_NODE_GUID(IID_IStereoMix, "{9E3FB612-FCD2-4C51-88BA-B1BD3734F1B5}");
ORV_NODE_GUID(IID_IAudioUnit, "{1EDBBC0C-AA74-4046-911E-C8BDE64A66FF}");
ORV_NODE_GUID(IID_ISelectorInput, "{D31296ED-008B-4C8C-A239-4E6B322E9626}");

// KS node names of the device-specific node kinds.
ORV_NODE_GUID(NODENAME_Level8, "{BAE3AD68-0CB6-4A9A-94B5-0BB628C41D7A}");
ORV_NODE_GUID(NODENAME_ChannelConfig, "{0D18F5A4-5721-4A07-92E5-843099FA8FDB}");
ORV_NODE_GUID(NODENAME_Switch18, "{FDA49636-C86D-4E91-A707-A1252E3F19E6}");
ORV_NODE_GUID(NODENAME_Switch22, "{DB357A6F-C4B1-4390-8C07-CBDFA9D5C047}");

#undef ORV_NODE_GUID

// The node kinds; no other number is a node.
enum NodeKind : ULONG {
    kNodeKindInputTerminal = 0,
    kNodeKindOutputTerminal = 1,
    kNodeKindMute = 2,
    kNodeKindVolume = 3,
    kNodeKindSelector = 4,
    kNodeKindSum = 5,
    kNodeKindAgc = 6,
    kNodeKindLoudness = 7,
    kNodeKindLevel8 = 8,
    kNodeKindBass = 9,
    kNodeKindMid = 10,
    kNodeKindTreble = 11,
    kNodeKindClock = 12,
    kNodeKindChannelConfig = 13,
    kNodeKindSwitch18 = 18,
    kNodeKindSwitch22 = 22,
    kNodeKindEffect = 23,
};

// The endpoint type of the stereo mix, as terminals list it.
constexpr ULONG kEndpointTypeStereoMix = 16;

// One jack of a terminal, as the KS jack properties report it.
struct JackRecord {
    ULONG ChannelMapping;   // KSAUDIO_SPEAKER_* mask
    ULONG Color;            // COLORREF
    ULONG ConnectionType;   // EPcxConnectionType
    ULONG GeoLocation;      // EPcxGeoLocation
    ULONG GenLocation;      // EPcxGenLocation
    ULONG PortConnection;   // EPxcPortConnection
    ULONG Flags;            // bit 0: the jack cannot detect presence
    ULONG IsConnected;      // 0 or 1
    ULONG PresenceDetect;   // the version 1.0 input terminals' jack configuration word; else 0
};
static_assert(sizeof(JackRecord) == 36);
constexpr ULONG kJackFlagNoPresenceDetect = 0x1;

// The pin category and pin name a terminal keeps.
struct TerminalPinInfo {
    GUID Category;
    GUID Name;
};
static_assert(sizeof(TerminalPinInfo) == 32);

struct IAudioNode : IUnknown {
    STDMETHOD_(ULONG, GetId)() = 0;
    STDMETHOD_(ULONG, GetKind)() = 0;
    STDMETHOD_(ULONG, GetSourceCount)() = 0;
    // Copies at most *count ids and lowers *count to the stored number.
    STDMETHOD(GetSourceIds)(PULONG count, PULONG ids) = 0;
    // The base answers success; device-backed nodes re-send their values
    // (`index` is the node's place in the HAL's node list).
    STDMETHOD(ApplyAll)(ULONG index) = 0;
    STDMETHOD(SaveAll)() = 0;
    STDMETHOD(Start)() = 0;
    STDMETHOD(Stop)() = 0;
    // Replaces the source list; count 0 clears it.
    STDMETHOD(SetSourceIds)(ULONG count, const ULONG* ids) = 0;
};
using PAUDIONODE = IAudioNode*;

struct IAudioSwitch : IUnknown {
    STDMETHOD(GetValue)(ULONG channel, PUCHAR value) = 0;
    STDMETHOD(SetValue)(ULONG channel, UCHAR value) = 0;
    // Capped by the endpoint-type hint.
    STDMETHOD(GetChannelCount)(PULONG count) = 0;
    STDMETHOD(Init)(ULONG sourceId, ULONG channelCount) = 0;
};

struct IAudioLevel : IUnknown {
    STDMETHOD(GetLevel)(ULONG channel, PLONG level) = 0;
    STDMETHOD(SetLevel)(ULONG channel, LONG level) = 0;
    STDMETHOD(GetRange)(PLONG maximum, PLONG minimum, PLONG step) = 0;
    // Capped by the endpoint-type hint.
    STDMETHOD(GetChannelCount)(PULONG count) = 0;
    STDMETHOD(Init)(ULONG sourceId, ULONG channelCount, LONG maximum, LONG minimum, LONG step) = 0;
};

// A node that feeds one input of a selector and follows its selection.
struct ISelectorInput : IUnknown {
    // Before the selection changes from `previous` to `selection`.
    STDMETHOD(SelectionChanging)(ULONG selection, ULONG previous) = 0;
    STDMETHOD(SetSelectedInput)(ULONG selection) = 0;
    // The selector input (1-based) this node feeds.
    STDMETHOD(SetInputNumber)(ULONG input) = 0;
};

// Selections are 1-based source positions.
struct IAudioMux : IUnknown {
    STDMETHOD(GetSelection)(PULONG selection) = 0;
    STDMETHOD(Select)(ULONG selection) = 0;
    STDMETHOD(GetInputCount)(PULONG count) = 0;
    // Takes a reference to the listener.
    STDMETHOD(AddListener)(ISelectorInput* listener) = 0;
};

struct IAudioTerminal : IUnknown {
    STDMETHOD(GetType)(PULONG type) = 0;
    STDMETHOD_(ULONG, GetTypeCount)() = 0;
    // In: room in `types`; out: the number of types. Too little room:
    // STATUS_INVALID_PARAMETER with the needed count.
    STDMETHOD(GetTypes)(PULONG count, PULONG types) = 0;
    STDMETHOD(SelectType)(ULONG type) = 0;
    STDMETHOD(GetJackCount)(PULONG count) = 0;
    // Copies min(bytes, jack count × 36) bytes of jack records.
    STDMETHOD(GetJacks)(ULONG bytes, PVOID jacks) = 0;
    STDMETHOD(GetPinInfo)(TerminalPinInfo* info) = 0;
    // An input terminal has no source and ignores `sourceId`.
    STDMETHOD(Init)(ULONG sourceId, ULONG typeCount, const ULONG* types, ULONG jackCount,
                    const JackRecord* jacks) = 0;
};

// The endpoint type of the stream a node lies on, and (when the output's
// configuration changed) the callback object on which to announce it.
struct INodeEndpointType : IUnknown {
    STDMETHOD(SetEndpointType)(ULONG endpointType, PCALLBACK_OBJECT callbackObject) = 0;
};

struct IChannelConfig : IUnknown {
    STDMETHOD(GetCurrent)(PULONG value) = 0;
    STDMETHOD_(ULONG, GetCount)() = 0;
    // In: room in `values`; out: the number of configurations. Too little
    // room: STATUS_INVALID_PARAMETER with the needed count.
    STDMETHOD(GetList)(PULONG count, PULONG values) = 0;
    STDMETHOD(Select)(ULONG value) = 0;
    STDMETHOD_(ULONG, IsChanged)() = 0;
    STDMETHOD_(void, ClearChanged)() = 0;
    // Takes a reference; a change calls SetEndpointType(value, null) on each.
    STDMETHOD(AddListener)(INodeEndpointType* listener) = 0;
    STDMETHOD(Init)(ULONG sourceId, ULONG count, const ULONG* values) = 0;
};

// Sample rates in Hz.
struct IAudioClock : IUnknown {
    // *count must be at least the stored count; it is set to it.
    STDMETHOD(GetRates)(PULONG count, PULONG rates) = 0;
    STDMETHOD_(ULONG, GetRateCount)() = 0;
    STDMETHOD(SetCurrentRate)(ULONG rate) = 0;
    STDMETHOD(GetCurrentRate)(PULONG rate) = 0;
    STDMETHOD(IsValid)(PUCHAR valid) = 0;
    STDMETHOD(SetRates)(ULONG count, const ULONG* rates) = 0;
};

struct IEffectSwitch : IUnknown {
    STDMETHOD(GetIdentity)(GUID* identity) = 0;
    STDMETHOD(SetEnable)(UCHAR enable) = 0;
    STDMETHOD(GetEnable)(PUCHAR enable) = 0;
    STDMETHOD(GetParameterCount)(PULONG count) = 0;
    STDMETHOD(GetParameters)(ULONG first, ULONG count, PULONG values) = 0;
    STDMETHOD(SetParameters)(ULONG first, ULONG count, const ULONG* values) = 0;
    // Three words whose meaning is the unit's.
    STDMETHOD(GetParameterInfo)(ULONG index, PULONG info) = 0;
    STDMETHOD(Init)(ULONG sourceId) = 0;
};

// The stereo-mix node: a sum of its sources, or an input terminal.
struct IStereoMix : IUnknown {
    STDMETHOD(SetTerminalMode)(BOOLEAN terminal) = 0;
};

// What a stream engine's unit chain runs. `Process` gets the engine's current
// format, then for PCM the array of channel buffers (float, de-interleaved),
// else the raw buffer, and the frame count.
struct IAudioUnit : IUnknown {
    STDMETHOD(Reserved1)() = 0;
    STDMETHOD(Reserved2)() = 0;
    STDMETHOD(SetFormat)(const WAVEFORMATEXTENSIBLE* format) = 0;
    STDMETHOD(ResetLimiters)() = 0;
    STDMETHOD(Process)(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) = 0;
    STDMETHOD(Reset)() = 0;
};
using PAUDIOUNIT = IAudioUnit*;
