#pragma once
// The driver's spine: driver entry, the adapter device, start-device with its
// filters, and the dispatch routines that take over create, close, device
// control and plug and play from the port class driver.
#include "driver/adapter/adapter_common.h"
#include "driver/adapter/kernel_mutex.h"
#include "driver/adapter/stream_engine_interface.h"
#include "platform/io/io_types.h"

// The interface class of the ASIO private interface and of the enumeration
// interface (the third KS category of every filter).
inline constexpr GUID GUID_AsioPrivateInterface = base::GuidFromText("{900CAFAC-D092-430A-BADA-6EB5F4EDD505}");
inline constexpr GUID GUID_DriverEnumerationInterface =
    base::GuidFromText("{488FF329-C235-47B7-BDC7-FBEA7BF18FEF}");
inline constexpr GUID IID_IAsioPrivate = base::GuidFromText("{DB4D55AC-CB0E-4611-8CEB-16E32336876D}");

// The device object's ASIO face; the request operations beyond opening and
// closing a client belong to the device object.
struct IAsioPrivate : IUnknown {
    STDMETHOD(AsioOpen)(PFILE_OBJECT fileObject) = 0;
    STDMETHOD(AsioReserved)(PFILE_OBJECT fileObject) = 0;
    STDMETHOD(AsioClose)(PFILE_OBJECT fileObject) = 0;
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
NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT deviceObject, PIRP irp);
NTSTATUS DispatchPnp(PDEVICE_OBJECT deviceObject, PIRP irp);

using PFNCREATEMINIPORT = NTSTATUS (*)(PUNKNOWN* unknown, REFCLSID classId, PUNKNOWN outerUnknown,
                                       POOL_TYPE poolType);
NTSTATUS InstallSubdevice(PDEVICE_OBJECT deviceObject, PIRP irp, REFCLSID portClassId, REFCLSID miniportClassId,
                          PFNCREATEMINIPORT miniportCreate, PUNKNOWN adapter, PUNKNOWN* port,
                          PUNKNOWN* miniport);
