#pragma once
// The driver's spine: driver entry, the adapter device, start-device with its
// filters, and the dispatch routines that take over create, close, device
// control and plug and play from the port class driver.
#include "driver/adapter/adapter_common.h"
#include "driver/adapter/asio_layout.h"
#include "driver/adapter/kernel_mutex.h"
#include "driver/adapter/stream_engine_interface.h"
#include "platform/io/io_types.h"

// The interface class of the ASIO private interface and of the enumeration
// interface (the third KS category of every filter).
inline constexpr GUID GUID_AsioPrivateInterface = base::GuidFromText("{900CAFAC-D092-430A-BADA-6EB5F4EDD505}");
inline constexpr GUID GUID_DriverEnumerationInterface =
    base::GuidFromText("{488FF329-C235-47B7-BDC7-FBEA7BF18FEF}");
inline constexpr GUID IID_IAsioPrivate = base::GuidFromText("{DB4D55AC-CB0E-4611-8CEB-16E32336876D}");

// The device object's ASIO face, one operation per request of the ASIO
// private interface (asio_requests.cpp turns control codes into these calls).
// Each takes the requesting file object first; every one but AsioOpen
// answers STATUS_INVALID_PARAMETER for a file object without a client
// (AsioClose: STATUS_UNSUCCESSFUL). PASSIVE_LEVEL.
struct IAsioPrivate : IUnknown {
    STDMETHOD(AsioOpen)(PFILE_OBJECT fileObject) = 0;
    STDMETHOD(AsioReserved)(PFILE_OBJECT fileObject) = 0;
    STDMETHOD(AsioClose)(PFILE_OBJECT fileObject) = 0;
    // Up to `bufferBytes` 8-bit characters, terminated; `neededBytes` the
    // name's length + 1. 0 bytes: STATUS_BUFFER_OVERFLOW.
    STDMETHOD(AsioGetDriverName)(PFILE_OBJECT fileObject, PCHAR name, ULONG bufferBytes, PULONG neededBytes) = 0;
    STDMETHOD(AsioGetChannels)(PFILE_OBJECT fileObject, asio::ChannelsAnswer* answer) = 0;
    // `info` holds the channel and direction asked for, and gets the rest.
    STDMETHOD(AsioGetChannelInfo)(PFILE_OBJECT fileObject, asio::ChannelInfo* info) = 0;
    STDMETHOD(AsioSetEvent)(PFILE_OBJECT fileObject, HANDLE event) = 0;
    STDMETHOD(AsioReleaseEvent)(PFILE_OBJECT fileObject) = 0;
    STDMETHOD(AsioIsBufferOwned)(PFILE_OBJECT fileObject, PULONG owned) = 0;
    // The requested type, the count and the types into `types`
    // (`bufferBytes`); `neededBytes` 8 + 4 × count.
    STDMETHOD(AsioGetSampleTypes)(PFILE_OBJECT fileObject, PULONG types, ULONG bufferBytes, PULONG neededBytes) = 0;
    STDMETHOD(AsioGetLatencyList)(PFILE_OBJECT fileObject, asio::LatencyList* list) = 0;
    STDMETHOD(AsioSetSampleType)(PFILE_OBJECT fileObject, ULONG sampleType) = 0;
    STDMETHOD(AsioSetLatency)(PFILE_OBJECT fileObject, ULONG latencyIndex) = 0;
    STDMETHOD(AsioGetLatencies)(PFILE_OBJECT fileObject, PULONG inputSamples, PULONG outputSamples) = 0;
    STDMETHOD(AsioGetSampleRate)(PFILE_OBJECT fileObject, PULONG rate) = 0;
    STDMETHOD(AsioCanSampleRate)(PFILE_OBJECT fileObject, ULONG rate) = 0;
    STDMETHOD(AsioSetSampleRate)(PFILE_OBJECT fileObject, ULONG rate) = 0;
    STDMETHOD(AsioGetBufferSize)(PFILE_OBJECT fileObject, asio::BufferSize* size) = 0;
    // `output` receives one 8-byte user address per ASIO engine and must be
    // exactly that long; `returned` the bytes written.
    STDMETHOD(AsioMapBuffers)(PFILE_OBJECT fileObject, const VOID* input, ULONG inputLength, PVOID output,
                              ULONG outputLength, PULONG returned) = 0;
    STDMETHOD(AsioUnmapBuffers)(PFILE_OBJECT fileObject) = 0;
    STDMETHOD(AsioStart)(PFILE_OBJECT fileObject, HANDLE event) = 0;
    // Outside D0 the IRP is held (STATUS_PENDING) and completed after the
    // device is back, cancelled, or removed.
    STDMETHOD(AsioStop)(PFILE_OBJECT fileObject, PIRP irp) = 0;
    STDMETHOD(AsioCanUseMode)(PFILE_OBJECT fileObject, ULONG mode) = 0;
    STDMETHOD(AsioSetMode)(PFILE_OBJECT fileObject, ULONG mode) = 0;
    STDMETHOD(AsioGetMode)(PFILE_OBJECT fileObject, PULONG mode) = 0;
};

// Creates the device object behind IAdapterCommon, returned with one reference
// as its IUnknown.
using PFNCREATEDEVICEOBJECT = NTSTATUS (*)(PUNKNOWN* unknown, PUNKNOWN outerUnknown, POOL_TYPE poolType);

// The USB device object's creator (usb_audio_device.cpp).
NTSTATUS CreateUsbAudioDevice(PUNKNOWN* unknown, PUNKNOWN outerUnknown, POOL_TYPE poolType);

// The machine's device-object factory: one per machine, so that a test can
// put a fake in the USB device object's place before the device starts.
struct DeviceObjectFactory {
    PFNCREATEDEVICEOBJECT create = &CreateUsbAudioDevice;
};

constexpr ULONG kEndpointTypeCount = 19;   // the prefix table's rows, 0..18
constexpr ULONG kFilterCounterCount = 22;  // counters per direction
constexpr ULONG kFilterNameCharacters = 50;
constexpr ULONG kMaxSubdevices = 20;

// The filter-name prefix of an endpoint type; null above the table.
PCWSTR EndpointTypePrefix(ULONG endpointType);

// The driver's own part of the device extension, after the port class
// driver's reserved area.
struct AdapterRecord {
    IAdapterCommon* adapter;  // one reference once start-device succeeded
    PDEVICE_OBJECT functionalDevice;
    PDEVICE_OBJECT lowerDevice;  // referenced at add-device
    PDEVICE_OBJECT physicalDevice;
    UCHAR renderCounters[kFilterCounterCount];
    UCHAR captureCounters[kFilterCounterCount];
    BOOLEAN asioLinkRegistered;
    UNICODE_STRING asioLink;
    BOOLEAN asioEnabled;
    BOOLEAN enumerationLinkRegistered;
    UNICODE_STRING enumerationLink;
    BOOLEAN enumerationEnabled;
    CKernelMutex* deviceMutex;  // lives in deviceMutexStorage
    alignas(CKernelMutex) BYTE deviceMutexStorage[sizeof(CKernelMutex)];
    // GlobalTopo's port while started (one reference), so that a second start
    // can take the old filter away before installing a new one.
    PUNKNOWN topologyPort;
};

constexpr ULONG kAdapterExtensionSize = PORT_CLASS_DEVICE_EXTENSION_SIZE + sizeof(AdapterRecord);

// The adapter record of a functional device made by AddDevice.
AdapterRecord* AdapterRecordOf(PDEVICE_OBJECT deviceObject);

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
NTSTATUS AddDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDeviceObject);
NTSTATUS StartDevice(PDEVICE_OBJECT deviceObject, PIRP irp, PRESOURCELIST resourceList);
NTSTATUS DispatchCreate(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS DispatchClose(PDEVICE_OBJECT deviceObject, PIRP irp);
// An ASIO file's cleanup, in the process that owns it: the owner's views are
// unmapped there (the close that follows comes in any process).
NTSTATUS DispatchCleanup(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS DispatchPnp(PDEVICE_OBJECT deviceObject, PIRP irp);

using PFNCREATEMINIPORT = NTSTATUS (*)(PUNKNOWN* unknown, REFCLSID classId, PUNKNOWN outerUnknown,
                                       POOL_TYPE poolType);
NTSTATUS InstallSubdevice(PDEVICE_OBJECT deviceObject, PIRP irp, REFCLSID portClassId, REFCLSID miniportClassId,
                          PFNCREATEMINIPORT miniportCreate, PUNKNOWN adapter, PUNKNOWN* port,
                          PUNKNOWN* miniport);
