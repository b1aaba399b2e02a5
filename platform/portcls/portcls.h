/*
 * Declares the contract between an adapter driver, its miniports and the ports. A driver gets a
 * port from PcNewPort, calls its Init with a miniport, and registers it as a subdevice; the port
 * in turn calls the miniport's Init and reads its filter descriptor. That descriptor leads to
 * pins, nodes, connections and automation tables, whose handlers receive the request structures.
 * Objects are shared by reference counting, while the tables stay the miniport's. The
 * static_asserts fix the layouts for 64-bit pointers.
 */
#pragma once
// Port class: the COM-style interfaces between an adapter driver, its
// miniports and the ports, the descriptor tables a miniport hands its port,
// and the Pc* calls. Interfaces are abstract classes; QueryInterface answers
// NTSTATUS, as in the kernel.
#include <cstddef>

#include "platform/base/guid.h"
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"
#include "platform/io/device_property.h"
#include "platform/io/io_types.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/zw_registry.h"
#include "platform/portcls/ks_guids.h"
#include "platform/portcls/ks_types.h"

#define STDMETHODCALLTYPE
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
// STDMETHOD(Init)(...) becomes virtual NTSTATUS Init(...); use STDMETHOD_ for any other return
// type.
#define STDMETHOD(method) STDMETHOD_(NTSTATUS, method)

// Objects are destroyed through Release, never delete; the virtual destructor
// only lets implementations hold several interfaces without warnings.
struct IUnknown {
    virtual ~IUnknown() = default;
    // On success the object comes with a reference that the caller must release.
    STDMETHOD(QueryInterface)(REFIID iid, PVOID* object) = 0;
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;
};
using PUNKNOWN = IUnknown*;

// The translated list has the addresses and vectors a driver maps and connects to; the
// untranslated one has them as the bus sees them.
struct IResourceList : IUnknown {
    STDMETHOD_(ULONG, NumberOfEntries)() = 0;
    STDMETHOD_(PCM_RESOURCE_LIST, TranslatedList)() = 0;
    STDMETHOD_(PCM_RESOURCE_LIST, UntranslatedList)() = 0;
};
using PRESOURCELIST = IResourceList*;

struct IServiceSink : IUnknown {
    STDMETHOD_(void, RequestService)() = 0;
};
using PSERVICESINK = IServiceSink*;

// A group is a sink itself, so it can be passed wherever a sink is expected, even to another
// group's AddMember.
struct IServiceGroup : IServiceSink {
    STDMETHOD(AddMember)(PSERVICESINK ServiceSink) = 0;
    STDMETHOD_(void, RemoveMember)(PSERVICESINK ServiceSink) = 0;
    // Call this before the first RequestDelayedService, so that the group is ready to delay.
    STDMETHOD_(void, SupportDelayedService)() = 0;
    STDMETHOD_(void, RequestDelayedService)(ULONGLONG ullDelay) = 0;
    STDMETHOD_(void, CancelDelayedService)() = 0;
};
using PSERVICEGROUP = IServiceGroup*;

using PHYSICAL_ADDRESS = LARGE_INTEGER;
using PPHYSICAL_ADDRESS = PHYSICAL_ADDRESS*;

// A DMA buffer with three sizes: the most that can be allocated, what was allocated, and the part
// in use. SetBufferSize changes only the last, so it must not exceed AllocatedBufferSize.
struct IDmaChannel : IUnknown {
    STDMETHOD(AllocateBuffer)(ULONG BufferSize, PPHYSICAL_ADDRESS PhysicalAddressConstraint) = 0;
    STDMETHOD_(void, FreeBuffer)() = 0;
    STDMETHOD_(ULONG, TransferCount)() = 0;
    STDMETHOD_(ULONG, MaximumBufferSize)() = 0;
    STDMETHOD_(ULONG, AllocatedBufferSize)() = 0;
    STDMETHOD_(ULONG, BufferSize)() = 0;
    STDMETHOD_(void, SetBufferSize)(ULONG BufferSize) = 0;
    STDMETHOD_(PVOID, SystemAddress)() = 0;
    STDMETHOD_(PHYSICAL_ADDRESS, PhysicalAddress)() = 0;
    STDMETHOD_(PVOID, GetAdapterObject)() = 0;
    // CopyTo moves data into the DMA buffer and CopyFrom out of it; in both, Destination comes
    // first.
    STDMETHOD_(void, CopyTo)(PVOID Destination, PVOID Source, ULONG ByteCount) = 0;
    STDMETHOD_(void, CopyFrom)(PVOID Destination, PVOID Source, ULONG ByteCount) = 0;
};
using PDMACHANNEL = IDmaChannel*;

// The query and enumerate calls follow their Zw counterparts: when the buffer is too small,
// ResultLength tells the size to retry with.
struct IRegistryKey : IUnknown {
    STDMETHOD(QueryKey)(KEY_INFORMATION_CLASS KeyInformationClass, PVOID KeyInformation, ULONG Length,
                        PULONG ResultLength) = 0;
    // Index counts from 0, and the walk ends at STATUS_NO_MORE_ENTRIES. Deleting subkeys during it
    // shifts the indexes.
    STDMETHOD(EnumerateKey)(ULONG Index, KEY_INFORMATION_CLASS KeyInformationClass, PVOID KeyInformation,
                            ULONG Length, PULONG ResultLength) = 0;
    STDMETHOD(QueryValueKey)(PUNICODE_STRING ValueName, KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                             PVOID KeyValueInformation, ULONG Length, PULONG ResultLength) = 0;
    STDMETHOD(EnumerateValueKey)(ULONG Index, KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                                 PVOID KeyValueInformation, ULONG Length, PULONG ResultLength) = 0;
    STDMETHOD(SetValueKey)(PUNICODE_STRING ValueName, ULONG Type, PVOID Data, ULONG DataSize) = 0;
    STDMETHOD(QueryRegistryValues)(PVOID QueryTable, PVOID Context) = 0;
    STDMETHOD(NewSubKey)(IRegistryKey** RegistrySubKey, PUNKNOWN OuterUnknown, ACCESS_MASK DesiredAccess,
                         PUNICODE_STRING SubKeyName, ULONG CreateOptions, PULONG Disposition) = 0;
    STDMETHOD(DeleteKey)() = 0;
};
using PREGISTRYKEY = IRegistryKey*;

// The values run from 0 to 4 in this order and are passed to PcNewRegistryKey as a plain ULONG, so
// new entries belong at the end.
enum REGISTRY_KEY_TYPE : INT {
    GeneralRegistryKey,
    DeviceRegistryKey,
    DriverRegistryKey,
    HwProfileRegistryKey,
    DeviceInterfaceRegistryKey
};

// Descriptor tables a miniport hands its port.
struct PCPROPERTY_REQUEST;
struct PCEVENT_REQUEST;
using PCPFNPROPERTY_HANDLER = NTSTATUS (*)(PCPROPERTY_REQUEST* PropertyRequest);
using PCPFNEVENT_HANDLER = NTSTATUS (*)(PCEVENT_REQUEST* EventRequest);
using PCPFNMETHOD_HANDLER = NTSTATUS (*)(PVOID MethodRequest);

// Set and Id together name the property, and Flags tells which verbs the handler takes.
struct PCPROPERTY_ITEM {
    const GUID* Set;
    ULONG Id;
    ULONG Flags;
    PCPFNPROPERTY_HANDLER Handler;
};
using PPCPROPERTY_ITEM = PCPROPERTY_ITEM*;
// 8 for Set, 4 + 4 for Id and Flags, 8 for Handler: 24 with no padding.
static_assert(sizeof(PCPROPERTY_ITEM) == 24);
// These equal the KSPROPERTY_TYPE bits, so a request's type can be tested against Flags without
// translation.
constexpr ULONG PCPROPERTY_ITEM_FLAG_GET = KSPROPERTY_TYPE_GET;
constexpr ULONG PCPROPERTY_ITEM_FLAG_SET = KSPROPERTY_TYPE_SET;
constexpr ULONG PCPROPERTY_ITEM_FLAG_BASICSUPPORT = KSPROPERTY_TYPE_BASICSUPPORT;
constexpr ULONG PCPROPERTY_ITEM_FLAG_DEFAULTVALUES = KSPROPERTY_TYPE_DEFAULTVALUES;

struct PCMETHOD_ITEM {
    const GUID* Set;
    ULONG Id;
    ULONG Flags;
    PCPFNMETHOD_HANDLER Handler;
};
static_assert(sizeof(PCMETHOD_ITEM) == 24);

// An enabled event keeps a pointer to its item in KSEVENT_ENTRY::EventItem, so the table has to
// live as long as the miniport.
struct PCEVENT_ITEM {
    const GUID* Set;
    ULONG Id;
    ULONG Flags;
    PCPFNEVENT_HANDLER Handler;
};
using PPCEVENT_ITEM = PCEVENT_ITEM*;
static_assert(sizeof(PCEVENT_ITEM) == 24);
constexpr ULONG PCEVENT_ITEM_FLAG_ENABLE = KSEVENT_TYPE_ENABLE;
constexpr ULONG PCEVENT_ITEM_FLAG_ONESHOT = KSEVENT_TYPE_ONESHOT;
constexpr ULONG PCEVENT_ITEM_FLAG_BASICSUPPORT = KSEVENT_TYPE_BASICSUPPORT;

// The item sizes are strides in bytes, which lets a driver append fields of its own to an item.
// With a PropertyItemSize of 32, item 2 starts at byte 64, not 48.
struct PCAUTOMATION_TABLE {
    ULONG PropertyItemSize;
    ULONG PropertyCount;
    const PCPROPERTY_ITEM* Properties;
    ULONG MethodItemSize;
    ULONG MethodCount;
    const PCMETHOD_ITEM* Methods;
    ULONG EventItemSize;
    ULONG EventCount;
    const PCEVENT_ITEM* Events;
    ULONG Reserved;
};
using PPCAUTOMATION_TABLE = PCAUTOMATION_TABLE*;
// Three groups of 4 + 4 + 8 bytes put Events at 32 + 8 = 40; Reserved and 4 bytes of padding end
// the table at 56.
static_assert(sizeof(PCAUTOMATION_TABLE) == 56 && offsetof(PCAUTOMATION_TABLE, Events) == 40);

// The instance counts limit how many pins may be open, over all filters and per filter.
struct PCPIN_DESCRIPTOR {
    ULONG MaxGlobalInstanceCount;
    ULONG MaxFilterInstanceCount;
    ULONG MinFilterInstanceCount;
    const PCAUTOMATION_TABLE* AutomationTable;
    KSPIN_DESCRIPTOR KsPinDescriptor;
};
using PPCPIN_DESCRIPTOR = PCPIN_DESCRIPTOR*;
// The three counts take 12 bytes and 4 of padding, the table pointer ends at 24, and
// KSPIN_DESCRIPTOR fills the other 88.
static_assert(sizeof(PCPIN_DESCRIPTOR) == 112 && offsetof(PCPIN_DESCRIPTOR, KsPinDescriptor) == 24);

// Nodes have no number field: a node's index in the filter's array is its ID in connections and
// requests.
struct PCNODE_DESCRIPTOR {
    ULONG Flags;
    const PCAUTOMATION_TABLE* AutomationTable;
    const GUID* Type;
    const GUID* Name;
};
using PPCNODE_DESCRIPTOR = PCNODE_DESCRIPTOR*;
static_assert(sizeof(PCNODE_DESCRIPTOR) == 32);

// One link, in the direction of the data. PCFILTER_NODE as a node means the filter itself, and its
// pin number is then a filter pin: {PCFILTER_NODE, 0, 0, 1} leads from filter pin 0 to pin 1 of
// node 0.
struct PCCONNECTION_DESCRIPTOR {
    ULONG FromNode;
    ULONG FromNodePin;
    ULONG ToNode;
    ULONG ToNodePin;
};
using PPCCONNECTION_DESCRIPTOR = PCCONNECTION_DESCRIPTOR*;
static_assert(sizeof(PCCONNECTION_DESCRIPTOR) == 16);
constexpr ULONG PCFILTER_NODE = KSFILTER_NODE;

// The root of the tables. PinSize and NodeSize are strides like those in PCAUTOMATION_TABLE, while
// connections and categories are plain arrays.
struct PCFILTER_DESCRIPTOR {
    ULONG Version;
    const PCAUTOMATION_TABLE* AutomationTable;
    ULONG PinSize;
    ULONG PinCount;
    const PCPIN_DESCRIPTOR* Pins;
    ULONG NodeSize;
    ULONG NodeCount;
    const PCNODE_DESCRIPTOR* Nodes;
    ULONG ConnectionCount;
    const PCCONNECTION_DESCRIPTOR* Connections;
    ULONG CategoryCount;
    const GUID* Categories;
};
using PPCFILTER_DESCRIPTOR = PCFILTER_DESCRIPTOR*;
// Each lone ULONG before a pointer is followed by 4 bytes of padding: ConnectionCount sits at 48,
// so Connections starts at 56.
static_assert(sizeof(PCFILTER_DESCRIPTOR) == 80 && offsetof(PCFILTER_DESCRIPTOR, Pins) == 24 &&
              offsetof(PCFILTER_DESCRIPTOR, Nodes) == 40 && offsetof(PCFILTER_DESCRIPTOR, Connections) == 56 &&
              offsetof(PCFILTER_DESCRIPTOR, Categories) == 72);

// What a property handler gets. By port class convention a ValueSize of 0 asks for the size: the
// handler stores it there and returns STATUS_BUFFER_OVERFLOW.
struct PCPROPERTY_REQUEST {
    PUNKNOWN MajorTarget;
    PUNKNOWN MinorTarget;
    ULONG Node;
    const PCPROPERTY_ITEM* PropertyItem;
    ULONG Verb;
    ULONG InstanceSize;
    PVOID Instance;
    ULONG ValueSize;
    PVOID Value;
    PIRP Irp;
};
using PPCPROPERTY_REQUEST = PCPROPERTY_REQUEST*;
static_assert(sizeof(PCPROPERTY_REQUEST) == 72 && offsetof(PCPROPERTY_REQUEST, Verb) == 32 &&
              offsetof(PCPROPERTY_REQUEST, Instance) == 40 && offsetof(PCPROPERTY_REQUEST, Value) == 56);

// What an event handler gets. On removal the port fills in the miniport, node, item and entry; Irp
// is null when the file is closing, so a handler must not count on it.
struct PCEVENT_REQUEST {
    PUNKNOWN MajorTarget;
    PUNKNOWN MinorTarget;
    ULONG Node;
    const PCEVENT_ITEM* EventItem;
    PKSEVENT_ENTRY EventEntry;
    ULONG Verb;
    PIRP Irp;
};
using PPCEVENT_REQUEST = PCEVENT_REQUEST*;
static_assert(sizeof(PCEVENT_REQUEST) == 56 && offsetof(PCEVENT_REQUEST, Verb) == 40);
constexpr ULONG PCEVENT_VERB_NONE = 0;
constexpr ULONG PCEVENT_VERB_ADD = 1;
// Sent when an event is disabled, its file closes or the port lets go of its miniport. The entry
// is freed right after, so the handler must not keep it.
constexpr ULONG PCEVENT_VERB_REMOVE = 2;
constexpr ULONG PCEVENT_VERB_SUPPORT = 4;

// Ports and miniports.
struct IMiniport;
struct IPort : IUnknown {
    // Succeeds once per port; a later call gets STATUS_INVALID_DEVICE_REQUEST. The device object
    // and the miniport must not be null.
    STDMETHOD(Init)(PDEVICE_OBJECT DeviceObject, PIRP Irp, PUNKNOWN UnknownMiniport, PUNKNOWN UnknownAdapter,
                    PRESOURCELIST ResourceList) = 0;
    // Works on the device object that Init stored, so Init comes first.
    STDMETHOD(GetDeviceProperty)(DEVICE_REGISTRY_PROPERTY DeviceProperty, ULONG BufferLength, PVOID PropertyBuffer,
                                 PULONG ResultLength) = 0;
};
using PPORT = IPort*;

struct IMiniport : IUnknown {
    // The port calls this right after the miniport's Init succeeds and keeps the pointer without
    // copying, so the table must stay valid as long as the miniport does.
    STDMETHOD(GetDescription)(PPCFILTER_DESCRIPTOR* Description) = 0;
    // An OutputBufferLength of 0 asks only for the size of the format, returned through
    // ResultantFormatLength.
    STDMETHOD(DataRangeIntersection)(ULONG PinId, PKSDATARANGE DataRange, PKSDATARANGE MatchingDataRange,
                                     ULONG OutputBufferLength, PVOID ResultantFormat,
                                     PULONG ResultantFormatLength) = 0;
};
using PMINIPORT = IMiniport*;

struct IPortTopology : IPort {};
using PPORTTOPOLOGY = IPortTopology*;

struct IMiniportTopology : IMiniport {
    // A miniport that keeps Port should add its reference during this call: the port counts what
    // Init took and uses that number to break the cycle.
    STDMETHOD(Init)(PUNKNOWN UnknownAdapter, PRESOURCELIST ResourceList, PPORTTOPOLOGY Port) = 0;
};
using PMINIPORTTOPOLOGY = IMiniportTopology*;

struct IPortWaveCyclic : IPort {
    // Meant for a miniport's interrupt path, to get the group's streams serviced.
    STDMETHOD_(void, Notify)(PSERVICEGROUP ServiceGroup) = 0;
};
using PPORTWAVECYCLIC = IPortWaveCyclic*;

struct IMiniportWaveCyclicStream : IUnknown {
    STDMETHOD(SetFormat)(PKSDATAFORMAT DataFormat) = 0;
    // Returns the interval really used, in milliseconds, and its size in bytes: 10 ms of 48 kHz
    // 16-bit stereo is 48000 * 4 / 100 = 1920.
    STDMETHOD_(ULONG, SetNotificationFreq)(ULONG Interval, PULONG FramingSize) = 0;
    STDMETHOD(SetState)(KSSTATE State) = 0;
    STDMETHOD(GetPosition)(PULONG Position) = 0;
    // Converts in place from bytes to 100-nanosecond units: at 192000 bytes a second, 192000
    // becomes 10000000.
    STDMETHOD(NormalizePhysicalPosition)(PLONGLONG PhysicalPosition) = 0;
    // Left to the stream because silence depends on the format: 8-bit PCM is silent at 0x80,
    // 16-bit at 0.
    STDMETHOD_(void, Silence)(PVOID Buffer, ULONG ByteCount) = 0;
};
using PMINIPORTWAVECYCLICSTREAM = IMiniportWaveCyclicStream*;

struct IMiniportWaveCyclic : IMiniport {
    STDMETHOD(Init)(PUNKNOWN UnknownAdapter, PRESOURCELIST ResourceList, PPORTWAVECYCLIC Port) = 0;
    // Hands back up to three objects, the stream, its DMA channel and its service group, each with
    // a reference for the caller to release.
    STDMETHOD(NewStream)(PMINIPORTWAVECYCLICSTREAM* Stream, PUNKNOWN OuterUnknown, POOL_TYPE PoolType, ULONG Pin,
                         BOOLEAN Capture, PKSDATAFORMAT DataFormat, PDMACHANNEL* DmaChannel,
                         PSERVICEGROUP* ServiceGroup) = 0;
};
using PMINIPORTWAVECYCLIC = IMiniportWaveCyclic*;

struct IPortEvents : IUnknown {
    // Passes the entry to the port, which frees it when the event goes; the driver must not free
    // it.
    STDMETHOD_(void, AddEventToEventList)(PKSEVENT_ENTRY EventEntry) = 0;
    STDMETHOD_(void, GenerateEventList)(GUID* Set, ULONG EventId, BOOL PinEvent, ULONG PinId, BOOL NodeEvent,
                                        ULONG NodeId) = 0;
};
using PPORTEVENTS = IPortEvents*;

struct IPowerNotify : IUnknown {
    STDMETHOD_(void, PowerChangeNotify)(POWER_STATE PowerState) = 0;
};
using PPOWERNOTIFY = IPowerNotify*;

// A driver can refuse a change only in QueryPowerChangeState, as PowerChangeState returns nothing.
struct IAdapterPowerManagement : IUnknown {
    STDMETHOD_(void, PowerChangeState)(POWER_STATE NewState) = 0;
    STDMETHOD(QueryPowerChangeState)(POWER_STATE NewStateQuery) = 0;
    STDMETHOD(QueryDeviceCapabilities)(PDEVICE_CAPABILITIES PowerDeviceCaps) = 0;
};
using PADAPTERPOWERMANAGEMENT = IAdapterPowerManagement*;

struct IPortClsVersion : IUnknown {
    STDMETHOD_(DWORD, GetVersion)() = 0;
};
using PPORTCLSVERSION = IPortClsVersion*;
// The versions GetVersion reports; this port class is the Windows 7 one.
constexpr DWORD kVersionWinXPSP2 = 5;
constexpr DWORD kVersionVista = 7;
// The numbers rise with the release (5, 7, 11), so a driver can test for a minimum with a plain
// comparison.
constexpr DWORD kVersionWin7 = 11;

namespace portcls {
// The port class this machine has installed (a machine service): a test may
// stand in an older one to see how a driver refuses it.
struct InstalledVersion {
    // GetVersion reads this on every call, so a changed value shows at once, even on existing
    // ports.
    DWORD value = kVersionWin7;
};
}  // namespace portcls

// Drivers reach this by QueryInterface on the port, not through a Pc* call.
struct IUnregisterSubdevice : IUnknown {
    STDMETHOD(UnregisterSubdevice)(PDEVICE_OBJECT DeviceObject, PUNKNOWN Unknown) = 0;
};
using PUNREGISTERSUBDEVICE = IUnregisterSubdevice*;

struct IUnregisterPhysicalConnection : IUnknown {
    // Takes the same arguments as PcRegisterPhysicalConnection, to name the connection being
    // undone.
    STDMETHOD(UnregisterPhysicalConnection)(PDEVICE_OBJECT DeviceObject, PUNKNOWN FromUnknown, ULONG FromPin,
                                            PUNKNOWN ToUnknown, ULONG ToPin) = 0;
};
using PUNREGISTERPHYSICALCONNECTION = IUnregisterPhysicalConnection*;

struct IDrmAudioStream : IUnknown {
    STDMETHOD(SetContentId)(ULONG ContentId, PVOID DrmRights) = 0;
};

// The port class driver's part of an adapter's device extension.
constexpr ULONG PORT_CLASS_DEVICE_EXTENSION_SIZE = 64 * sizeof(ULONG_PTR);

using PCPFNSTARTDEVICE = NTSTATUS (*)(PDEVICE_OBJECT DeviceObject, PIRP Irp, PRESOURCELIST ResourceList);

NTSTATUS PcInitializeAdapterDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPathName,
                                   PDRIVER_ADD_DEVICE AddDevice);
// MaxObjects bounds the subdevices the device may register. A nonzero DeviceExtensionSize must
// include PORT_CLASS_DEVICE_EXTENSION_SIZE, 64 * 8 = 512 bytes, with the driver's own data after
// it.
NTSTATUS PcAddAdapterDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject,
                            PCPFNSTARTDEVICE StartDevice, ULONG MaxObjects, ULONG DeviceExtensionSize);
// For requests the adapter does not handle itself; the IRP may be complete on return, so do not
// touch it afterwards.
NTSTATUS PcDispatchIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp);
NTSTATUS PcCompleteIrp(PDEVICE_OBJECT DeviceObject, PIRP Irp, NTSTATUS Status);
// Knows the topology and WaveCyclic class IDs; any other gives STATUS_INVALID_PARAMETER and a null
// port. The new port still needs its Init, and the caller owns one reference.
NTSTATUS PcNewPort(PPORT* OutPort, REFCLSID ClassId);
// Call after the port's Init. The subdevice then holds the port too, so the driver may release its
// own reference.
NTSTATUS PcRegisterSubdevice(PDEVICE_OBJECT DeviceObject, PWSTR Name, PUNKNOWN Unknown);
NTSTATUS PcRegisterPhysicalConnection(PDEVICE_OBJECT DeviceObject, PUNKNOWN FromUnknown, ULONG FromPin,
                                      PUNKNOWN ToUnknown, ULONG ToPin);
NTSTATUS PcNewServiceGroup(PSERVICEGROUP* OutServiceGroup, PUNKNOWN OuterUnknown);
NTSTATUS PcRegisterAdapterPowerManagement(PUNKNOWN Unknown, PVOID PvContext);
NTSTATUS PcGetDeviceProperty(PVOID DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty, ULONG BufferLength,
                             PVOID PropertyBuffer, PULONG ResultLength);
// PASSIVE_LEVEL. The device's keys (DeviceObject is the adapter's device) or,
// for GeneralRegistryKey, the key ObjectAttributes names (created when
// CreateOptions asks nothing else). The key object closes its handle when released.
NTSTATUS PcNewRegistryKey(PREGISTRYKEY* OutRegistryKey, PUNKNOWN OuterUnknown, ULONG RegistryKeyType,
                          ACCESS_MASK DesiredAccess, PVOID DeviceObject, PVOID SubDevice,
                          POBJECT_ATTRIBUTES ObjectAttributes, ULONG CreateOptions, PULONG Disposition);
struct DRMRIGHTS {
    BOOL CopyProtect;
    ULONG Reserved;
    BOOL DigitalOutputDisable;
};
using PDRMRIGHTS = DRMRIGHTS*;
struct DRMFORWARD {
    DWORD Flags;
    PDEVICE_OBJECT DeviceObject;
    PFILE_OBJECT FileObject;
    PVOID Context;
};
using PDRMFORWARD = DRMFORWARD*;
// Flags takes 4 bytes and 4 of padding, then three pointers make 32.
static_assert(sizeof(DRMFORWARD) == 32);
// Content protection is not enforced here: the forward is recorded for tests
// (portcls::ForwardedContent) and succeeds.
NTSTATUS PcForwardContentToDeviceObject(ULONG ContentId, PVOID Reserved, PDRMFORWARD DrmForward);

// 100-nanosecond units since `Since`, on the machine's clock.
ULONGLONG PcGetTimeInterval(ULONGLONG Since);
