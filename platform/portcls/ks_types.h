/*
 * These declarations give client and driver one shared binary picture of requests, formats, pin
 * descriptions and stream buffers. A request starts with a KSIDENTIFIER that names set, id and
 * verb; longer requests put a node, pin or channel behind it, and the value travels in a buffer of
 * its own. Formats and descriptions likewise start with a fixed part that variable data may
 * follow. Because the receiver finds fields by offset, the order, width and packing of members
 * must not change, and the static_asserts stop the build for many changes that would shift them.
 */
#pragma once
// Kernel-streaming structures with the layouts of 64-bit Windows: they cross
// between user mode and the driver as raw bytes (property requests, data
// formats, pin connections), so sizes and offsets are pinned.
#include <cstddef>

#include "platform/base/guid.h"
#include "platform/base/windows_types.h"
#include "platform/io/io_types.h"

// The LONGLONG in the union raises the alignment to 8, since a GUID and two ULONGs alone would
// need only 4. The size stays 16 + 4 + 4 = 24.
struct KSIDENTIFIER {
    union {
        struct {
            GUID Set;
            ULONG Id;
            ULONG Flags;
        };
        LONGLONG Alignment;
    };
};
using KSPROPERTY = KSIDENTIFIER;
using KSMETHOD = KSIDENTIFIER;
using KSEVENT = KSIDENTIFIER;
using KSPIN_INTERFACE = KSIDENTIFIER;
using KSPIN_MEDIUM = KSIDENTIFIER;
using PKSIDENTIFIER = KSIDENTIFIER*;
using PKSPROPERTY = KSPROPERTY*;
using PKSEVENT = KSEVENT*;
using PKSPIN_INTERFACE = KSPIN_INTERFACE*;
using PKSPIN_MEDIUM = KSPIN_MEDIUM*;
static_assert(sizeof(KSIDENTIFIER) == 24 && offsetof(KSIDENTIFIER, Id) == 16 && offsetof(KSIDENTIFIER, Flags) == 20);

// Reserved fills the structure up to 32 bytes, where instance data begins.
struct KSNODEPROPERTY {
    KSPROPERTY Property;
    ULONG NodeId;
    ULONG Reserved;
};
using PKSNODEPROPERTY = KSNODEPROPERTY*;
static_assert(sizeof(KSNODEPROPERTY) == 32 && offsetof(KSNODEPROPERTY, NodeId) == 24);

// The channel sits at offset 32, so a handler given the bytes behind the KSNODEPROPERTY finds it
// first in its instance.
struct KSNODEPROPERTY_AUDIO_CHANNEL {
    KSNODEPROPERTY NodeProperty;
    LONG Channel;
    ULONG Reserved;
};
static_assert(sizeof(KSNODEPROPERTY_AUDIO_CHANNEL) == 40);

// PinId has the offset that NodeId has in KSNODEPROPERTY. Only the property set and the topology
// flag tell which of the two is meant.
struct KSP_PIN {
    KSPROPERTY Property;
    ULONG PinId;
    union {
        ULONG Reserved;
        ULONG Flags;
    };
};
using PKSP_PIN = KSP_PIN*;
static_assert(sizeof(KSP_PIN) == 32 && offsetof(KSP_PIN, PinId) == 24);

struct KSP_NODE {
    KSPROPERTY Property;
    ULONG NodeId;
    ULONG Reserved;
};
struct KSE_NODE {
    KSEVENT Event;
    ULONG NodeId;
    ULONG Reserved;
};
using PKSE_NODE = KSE_NODE*;
static_assert(sizeof(KSE_NODE) == 32);

// The pointers in the union need 8-byte alignment, so 4 bytes of padding follow NotificationType,
// and 8 + 24 gives 32.
struct KSEVENTDATA {
    ULONG NotificationType;
    union {
        struct {
            HANDLE Event;
            ULONG_PTR Reserved[2];
        } EventHandle;
        struct {
            HANDLE Semaphore;
            ULONG Reserved;
            LONG Adjustment;
        } SemaphoreHandle;
        struct {
            PVOID Unused;
            LONG_PTR Alignment[2];
        } Alignment;
    };
};
using PKSEVENTDATA = KSEVENTDATA*;
static_assert(sizeof(KSEVENTDATA) == 32 && offsetof(KSEVENTDATA, EventHandle) == 8);

// NotificationType selects the member of the union that is valid. EnableEvent compares the whole
// value, so exactly one of these may be given, and it takes only the event handle and event object
// kinds.
constexpr ULONG KSEVENTF_EVENT_HANDLE = 0x00000001;
constexpr ULONG KSEVENTF_SEMAPHORE_HANDLE = 0x00000002;
constexpr ULONG KSEVENTF_EVENT_OBJECT = 0x00000004;
constexpr ULONG KSEVENTF_SEMAPHORE_OBJECT = 0x00000008;
constexpr ULONG KSEVENTF_DPC = 0x00000010;
constexpr ULONG KSEVENTF_WORKITEM = 0x00000020;
constexpr ULONG KSEVENTF_KSWORKITEM = 0x00000080;

constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;
constexpr ULONG KSPROPERTY_TYPE_SETSUPPORT = 0x00000100;
constexpr ULONG KSPROPERTY_TYPE_BASICSUPPORT = 0x00000200;
constexpr ULONG KSPROPERTY_TYPE_RELATIONS = 0x00000400;
constexpr ULONG KSPROPERTY_TYPE_DEFAULTVALUES = 0x00010000;
// This modifies a verb and is no verb itself: 0x10000002 sets a property on a node, and the
// request must then be at least a KSNODEPROPERTY.
constexpr ULONG KSPROPERTY_TYPE_TOPOLOGY = 0x10000000;

// Event flags reuse the numbers of property flags, 1 being ENABLE here and GET there, so a Flags
// value has a meaning only together with the control code it came with.
constexpr ULONG KSEVENT_TYPE_ENABLE = 0x00000001;
constexpr ULONG KSEVENT_TYPE_ONESHOT = 0x00000002;
constexpr ULONG KSEVENT_TYPE_ENABLEBUFFERED = 0x00000004;
constexpr ULONG KSEVENT_TYPE_SETSUPPORT = 0x00000100;
constexpr ULONG KSEVENT_TYPE_BASICSUPPORT = 0x00000200;
constexpr ULONG KSEVENT_TYPE_QUERYBUFFER = 0x00000400;
constexpr ULONG KSEVENT_TYPE_TOPOLOGY = 0x10000000;

// Kernel-streaming control codes: all METHOD_NEITHER, the request structure
// in Type3InputBuffer and the value in UserBuffer.
constexpr ULONG IOCTL_KS_PROPERTY = CTL_CODE(FILE_DEVICE_KS, 0x000, METHOD_NEITHER, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_KS_ENABLE_EVENT = CTL_CODE(FILE_DEVICE_KS, 0x001, METHOD_NEITHER, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_KS_DISABLE_EVENT = CTL_CODE(FILE_DEVICE_KS, 0x002, METHOD_NEITHER, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_KS_METHOD = CTL_CODE(FILE_DEVICE_KS, 0x003, METHOD_NEITHER, FILE_ANY_ACCESS);
// The stream codes demand access rights, which the code itself carries in bits 14 and 15: the
// write code comes to 0x002F8013 and the read code to 0x002F4017. A handle opened without that
// right is refused.
constexpr ULONG IOCTL_KS_WRITE_STREAM = CTL_CODE(FILE_DEVICE_KS, 0x004, METHOD_NEITHER, FILE_WRITE_ACCESS);
constexpr ULONG IOCTL_KS_READ_STREAM = CTL_CODE(FILE_DEVICE_KS, 0x005, METHOD_NEITHER, FILE_READ_ACCESS);
constexpr ULONG IOCTL_KS_RESET_STATE = CTL_CODE(FILE_DEVICE_KS, 0x006, METHOD_NEITHER, FILE_ANY_ACCESS);
// The device type fills the upper 16 bits and the function number starts at bit 2 above the
// method, which is 3. Each next function therefore adds 4: 0x002F0003, then 0x002F0007.
static_assert(IOCTL_KS_PROPERTY == 0x002F0003 && IOCTL_KS_ENABLE_EVENT == 0x002F0007);

struct KSDATAFORMAT {
    union {
        struct {
            // Counts the whole format in bytes, including whatever follows this 64-byte header, so
            // it tells a reader how much more there is.
            ULONG FormatSize;
            ULONG Flags;
            ULONG SampleSize;
            ULONG Reserved;
            GUID MajorFormat;
            GUID SubFormat;
            GUID Specifier;
        };
        LONGLONG Alignment;
    };
};
using KSDATARANGE = KSDATAFORMAT;
using PKSDATAFORMAT = KSDATAFORMAT*;
using PKSDATARANGE = KSDATARANGE*;
static_assert(sizeof(KSDATAFORMAT) == 64 && offsetof(KSDATAFORMAT, MajorFormat) == 16 &&
              offsetof(KSDATAFORMAT, Specifier) == 48);
constexpr ULONG KSDATAFORMAT_ATTRIBUTES = 0x00000002;

// The members end at 84 bytes, and the 8-byte alignment of the header rounds the size up to 88.
struct KSDATARANGE_AUDIO {
    KSDATARANGE DataRange;
    ULONG MaximumChannels;
    ULONG MinimumBitsPerSample;
    ULONG MaximumBitsPerSample;
    ULONG MinimumSampleFrequency;
    ULONG MaximumSampleFrequency;
};
using PKSDATARANGE_AUDIO = KSDATARANGE_AUDIO*;
static_assert(sizeof(KSDATARANGE_AUDIO) == 88 && offsetof(KSDATARANGE_AUDIO, MaximumSampleFrequency) == 80);

#pragma pack(push, 1)
// Packing to single bytes keeps the size at 18. With natural alignment it would be 20, and in
// WAVEFORMATEXTENSIBLE everything after Format would move.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    // Bytes per frame over all channels: 2 channels of 16 bits give 4, and at 48000 frames a
    // second nAvgBytesPerSec is 192000.
    WORD nBlockAlign;
    WORD wBitsPerSample;
    // Bytes that follow this structure. A WAVEFORMATEXTENSIBLE has 40 - 18 = 22 of them.
    WORD cbSize;
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        // May be smaller than the container in wBitsPerSample, as with 24 valid bits kept in 32.
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
using PWAVEFORMATEX = WAVEFORMATEX*;
using PWAVEFORMATEXTENSIBLE = WAVEFORMATEXTENSIBLE*;
static_assert(sizeof(WAVEFORMATEX) == 18 && offsetof(WAVEFORMATEX, nBlockAlign) == 12);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40 && offsetof(WAVEFORMATEXTENSIBLE, SubFormat) == 24);
constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// The data ends at 64 + 18 = 82 bytes, but sizeof is 88 because of tail padding. Code that checks
// the length of a format must not take the padding for required data.
struct KSDATAFORMAT_WAVEFORMATEX {
    KSDATAFORMAT DataFormat;
    WAVEFORMATEX WaveFormatEx;
};
struct KSDATAFORMAT_WAVEFORMATEXTENSIBLE {
    KSDATAFORMAT DataFormat;
    WAVEFORMATEXTENSIBLE WaveFormatExt;
};
static_assert(sizeof(KSDATAFORMAT_WAVEFORMATEX) == 88 && offsetof(KSDATAFORMAT_WAVEFORMATEX, WaveFormatEx) == 64);
static_assert(sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE) == 104);

struct KSPRIORITY {
    ULONG PriorityClass;
    ULONG PrioritySubClass;
};
// Two 24-byte identifiers put PinId at 48; 4 bytes of padding then bring the handle to 56. The
// pin's format follows at byte 72.
struct KSPIN_CONNECT {
    KSPIN_INTERFACE Interface;
    KSPIN_MEDIUM Medium;
    ULONG PinId;
    HANDLE PinToHandle;
    KSPRIORITY Priority;
};
using PKSPIN_CONNECT = KSPIN_CONNECT*;
static_assert(sizeof(KSPIN_CONNECT) == 72 && offsetof(KSPIN_CONNECT, PinId) == 48 &&
              offsetof(KSPIN_CONNECT, PinToHandle) == 56);

// The direction is seen from the filter: a render stream flows in, a capture stream flows out.
enum KSPIN_DATAFLOW : INT { KSPIN_DATAFLOW_IN = 1, KSPIN_DATAFLOW_OUT = 2 };
enum KSPIN_COMMUNICATION : INT {
    KSPIN_COMMUNICATION_NONE = 0,
    KSPIN_COMMUNICATION_SINK = 1,
    KSPIN_COMMUNICATION_SOURCE = 2,
    KSPIN_COMMUNICATION_BOTH = 3,
    // A bridge pin stands for a physical connection such as a jack, so clients do not open it as a
    // stream.
    KSPIN_COMMUNICATION_BRIDGE = 4
};
// The states are in order, and a pin moves through its neighbours: from STOP to RUN by way of
// ACQUIRE and PAUSE, and back the same way.
enum KSSTATE : INT { KSSTATE_STOP = 0, KSSTATE_ACQUIRE = 1, KSSTATE_PAUSE = 2, KSSTATE_RUN = 3 };
using PKSSTATE = KSSTATE*;

// Each count is padded to 8 bytes before its pointer, so the three pairs fill 48 bytes and
// DataFlow comes next.
struct KSPIN_DESCRIPTOR {
    ULONG InterfacesCount;
    const KSPIN_INTERFACE* Interfaces;
    ULONG MediumsCount;
    const KSPIN_MEDIUM* Mediums;
    ULONG DataRangesCount;
    // An array of pointers and not of ranges, because ranges differ in length; each one tells its
    // own in FormatSize.
    const PKSDATARANGE* DataRanges;
    KSPIN_DATAFLOW DataFlow;
    KSPIN_COMMUNICATION Communication;
    const GUID* Category;
    const GUID* Name;
    union {
        LONGLONG Reserved;
        struct {
            ULONG ConstrainedDataRangesCount;
            PKSDATARANGE* ConstrainedDataRanges;
        };
    };
};
static_assert(sizeof(KSPIN_DESCRIPTOR) == 88 && offsetof(KSPIN_DESCRIPTOR, DataRanges) == 40 &&
              offsetof(KSPIN_DESCRIPTOR, DataFlow) == 48 && offsetof(KSPIN_DESCRIPTOR, Category) == 56);

// A connection runs from an output to an input. Where a node is KSFILTER_NODE, the pin number
// beside it is a pin of the filter and not of a node.
struct KSTOPOLOGY_CONNECTION {
    ULONG FromNode;
    ULONG FromNodePin;
    ULONG ToNode;
    ULONG ToNodePin;
};
static_assert(sizeof(KSTOPOLOGY_CONNECTION) == 16);
constexpr ULONG KSFILTER_NODE = 0xFFFFFFFF;

struct KSPROPERTY_DESCRIPTION {
    ULONG AccessFlags;
    // Counts the description together with any member lists behind it, and is 40 when there are
    // none.
    ULONG DescriptionSize;
    KSIDENTIFIER PropTypeSet;
    ULONG MembersListCount;
    ULONG Reserved;
};
static_assert(sizeof(KSPROPERTY_DESCRIPTION) == 40 && offsetof(KSPROPERTY_DESCRIPTION, PropTypeSet) == 8);

struct KSPROPERTY_MEMBERSHEADER {
    ULONG MembersFlags;
    ULONG MembersSize;
    ULONG MembersCount;
    ULONG Flags;
};
static_assert(sizeof(KSPROPERTY_MEMBERSHEADER) == 16);
constexpr ULONG KSPROPERTY_MEMBER_RANGES = 0x00000001;
constexpr ULONG KSPROPERTY_MEMBER_STEPPEDRANGES = 0x00000002;
// These kinds are numbers and not bits: VALUES is 3, the same as RANGES and STEPPEDRANGES
// combined, so they must be compared for equality. The member flags below are real bits and may be
// combined.
constexpr ULONG KSPROPERTY_MEMBER_VALUES = 0x00000003;
constexpr ULONG KSPROPERTY_MEMBER_FLAG_DEFAULT = 0x00000001;
constexpr ULONG KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL = 0x00000002;
constexpr ULONG KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_UNIFORM = 0x00000004;

// Both views share the same 8 bytes, and the type of the property decides which is right: a signed
// minimum of -1 reads as 0xFFFFFFFF through the unsigned view.
struct KSPROPERTY_BOUNDS_LONG {
    union {
        struct {
            LONG SignedMinimum;
            LONG SignedMaximum;
        };
        struct {
            ULONG UnsignedMinimum;
            ULONG UnsignedMaximum;
        };
    };
};
struct KSPROPERTY_STEPPING_LONG {
    ULONG SteppingDelta;
    ULONG Reserved;
    KSPROPERTY_BOUNDS_LONG Bounds;
};
static_assert(sizeof(KSPROPERTY_STEPPING_LONG) == 16);

// Size includes these 8 bytes: a list of three GUIDs has a Size of 8 + 48 = 56 and a Count of 3.
struct KSMULTIPLE_ITEM {
    ULONG Size;
    ULONG Count;
};
using PKSMULTIPLE_ITEM = KSMULTIPLE_ITEM*;
static_assert(sizeof(KSMULTIPLE_ITEM) == 8);

using COLORREF = DWORD;
// The values count up from 0 to 11 by position and go to the client as plain numbers, so a name
// inserted in the middle would change the meaning of those after it.
enum EPcxConnectionType : INT { eConnTypeUnknown = 0, eConnType3Point5mm, eConnTypeQuarter, eConnTypeAtapiInternal,
                                eConnTypeRCA, eConnTypeOptical, eConnTypeOtherDigital, eConnTypeOtherAnalog,
                                eConnTypeMultichannelAnalogDIN, eConnTypeXlrProfessional, eConnTypeRJ11Modem,
                                eConnTypeCombination };
// Unlike the other jack enumerations this one starts at 1, so a zeroed description names no
// location.
enum EPcxGeoLocation : INT { eGeoLocRear = 1, eGeoLocFront, eGeoLocLeft, eGeoLocRight, eGeoLocTop, eGeoLocBottom };
enum EPcxGenLocation : INT { eGenLocPrimaryBox = 0, eGenLocInternal, eGenLocSeparate, eGenLocOther };
enum EPxcPortConnection : INT { ePortConnJack = 0, ePortConnIntegratedDevice, ePortConnBothIntegratedAndJack,
                                ePortConnUnknown };
// Seven 4-byte fields without padding, BOOL being 4 bytes wide as well.
struct KSJACK_DESCRIPTION {
    DWORD ChannelMapping;
    COLORREF Color;
    EPcxConnectionType ConnectionType;
    EPcxGeoLocation GeoLocation;
    EPcxGenLocation GenLocation;
    EPxcPortConnection PortConnection;
    BOOL IsConnected;
};
static_assert(sizeof(KSJACK_DESCRIPTION) == 28);
struct KSJACK_DESCRIPTION2 {
    DWORD DeviceStateInfo;
    DWORD JackCapabilities;
};
static_assert(sizeof(KSJACK_DESCRIPTION2) == 8);
constexpr DWORD JACKDESC2_PRESENCE_DETECT_CAPABILITY = 0x00000001;
constexpr DWORD JACKDESC2_DYNAMIC_FORMAT_CHANGE_CAPABILITY = 0x00000002;

struct KSCOMPONENTID {
    GUID Manufacturer;
    GUID Product;
    GUID Component;
    GUID Name;
    ULONG Version;
    ULONG Revision;
};
static_assert(sizeof(KSCOMPONENTID) == 72);

struct KSAUDIO_POSITION {
    ULONGLONG PlayOffset;
    ULONGLONG WriteOffset;
};
static_assert(sizeof(KSAUDIO_POSITION) == 16);

// A client's stream buffer description (IOCTL_KS_WRITE_STREAM/READ_STREAM).
struct KSTIME {
    // Time * Numerator / Denominator gives units of 100 ns. A Time of 48000 with 10000000 over
    // 48000 is 10000000 units, or one second.
    LONGLONG Time;
    ULONG Numerator;
    ULONG Denominator;
};
struct KSSTREAM_HEADER {
    ULONG Size;
    ULONG TypeSpecificFlags;
    KSTIME PresentationTime;
    LONGLONG Duration;
    // The capacity of the buffer, while DataUsed counts the valid bytes in it and so stays at or
    // below it.
    ULONG FrameExtent;
    ULONG DataUsed;
    PVOID Data;
    ULONG OptionsFlags;
    ULONG Reserved;
};
using PKSSTREAM_HEADER = KSSTREAM_HEADER*;
static_assert(sizeof(KSSTREAM_HEADER) == 56 && offsetof(KSSTREAM_HEADER, Data) == 40);
constexpr ULONG KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM = 0x00000200;

// What kernel streaming keeps for an enabled event; drivers only pass it on.
struct KSEVENT_ENTRY;
using PKSEVENT_ENTRY = KSEVENT_ENTRY*;

// Property and event ids of the sets port class answers itself and the
// audio sets drivers answer.
enum : ULONG {
    // Ids are unique only within their set: 0 is a pin, a topology and a connection property at
    // once. Lookups therefore compare the set as well as the id.
    KSPROPERTY_PIN_CINSTANCES = 0,
    KSPROPERTY_PIN_CTYPES = 1,
    KSPROPERTY_PIN_DATAFLOW = 2,
    KSPROPERTY_PIN_DATARANGES = 3,
    KSPROPERTY_PIN_DATAINTERSECTION = 4,
    KSPROPERTY_PIN_INTERFACES = 5,
    KSPROPERTY_PIN_MEDIUMS = 6,
    KSPROPERTY_PIN_COMMUNICATION = 7,
    KSPROPERTY_PIN_GLOBALCINSTANCES = 8,
    KSPROPERTY_PIN_NECESSARYINSTANCES = 9,
    KSPROPERTY_PIN_PHYSICALCONNECTION = 10,
    KSPROPERTY_PIN_CATEGORY = 11,
    KSPROPERTY_PIN_NAME = 12,
};
enum : ULONG {
    KSPROPERTY_TOPOLOGY_CATEGORIES = 0,
    KSPROPERTY_TOPOLOGY_NODES = 1,
    KSPROPERTY_TOPOLOGY_CONNECTIONS = 2,
    KSPROPERTY_TOPOLOGY_NAME = 3,
};
enum : ULONG {
    KSPROPERTY_CONNECTION_STATE = 0,
    KSPROPERTY_CONNECTION_PRIORITY = 1,
    KSPROPERTY_CONNECTION_DATAFORMAT = 2,
};
// The gaps belong to ids of the same set that are not declared here, so the numbers must stay
// explicit.
enum : ULONG {
    KSPROPERTY_AUDIO_LATENCY = 1,
    KSPROPERTY_AUDIO_COPY_PROTECTION = 2,
    KSPROPERTY_AUDIO_CHANNEL_CONFIG = 3,
    KSPROPERTY_AUDIO_VOLUMELEVEL = 4,
    KSPROPERTY_AUDIO_POSITION = 5,
    KSPROPERTY_AUDIO_MUX_SOURCE = 12,
    KSPROPERTY_AUDIO_MUTE = 13,
    KSPROPERTY_AUDIO_BASS = 14,
    KSPROPERTY_AUDIO_MID = 15,
    KSPROPERTY_AUDIO_TREBLE = 16,
    KSPROPERTY_AUDIO_AGC = 21,
    KSPROPERTY_AUDIO_LOUDNESS = 23,
    KSPROPERTY_AUDIO_DEV_SPECIFIC = 28,
};
enum : ULONG { KSPROPERTY_JACK_DESCRIPTION = 1, KSPROPERTY_JACK_DESCRIPTION2 = 2 };
enum : ULONG { KSEVENT_CONTROL_CHANGE = 0 };
enum : ULONG { KSPROPERTY_GENERAL_COMPONENTID = 0 };

// Variant types used in basic-support answers.
constexpr ULONG VT_I4 = 3;
// The type goes into the Id of PropTypeSet when its Set is KSPROPTYPESETID_General, and tells the
// client how to read the value and its bounds.
constexpr ULONG VT_BOOL = 11;
constexpr ULONG VT_UI4 = 19;

// Pins are created with this name, followed by KSPIN_CONNECT and the format.
constexpr char16_t KSSTRING_Pin[] = u"{146F1A80-4791-11D0-A5D6-28DB04C10000}";
