#pragma once
// The audio HAL interface: what the miniports, the USB device object and the
// stream engines ask of the driver's hardware layer. Slots are in the order
// of the interface's virtual table.
#include "driver/adapter/engine_info.h"
#include "driver/adapter/node_interfaces.h"
#include "driver/adapter/port_class.h"
#include "driver/adapter/stream_engine_interface.h"
#include "platform/kernel/callback_object.h"

inline constexpr GUID IID_IAdapterCommon = base::GuidFromText("{7284B608-74F9-4B95-A5BB-EC6DDD0B6F58}");

struct IAdapterCommon : IUnknown {
    STDMETHOD(GetEngineInfoByIndex)(ULONG engineIndex, EngineInfo* info) = 0;
    STDMETHOD(GetComponentId)(KSCOMPONENTID* componentId) = 0;
    STDMETHOD_(ULONG, GetEngineCount)() = 0;
    // The out value is null on failure; no reference is added.
    STDMETHOD(GetEngine)(ULONG index, IStreamEngine** engine) = 0;
    STDMETHOD_(ULONG, GetNodeCount)() = 0;
    // The out value is null on failure; no reference is added.
    STDMETHOD(GetNode)(ULONG index, IAudioNode** node) = 0;
    STDMETHOD_(PDEVICE_OBJECT, GetDeviceObject)() = 0;
    STDMETHOD(Init)(PRESOURCELIST resourceList, PDEVICE_OBJECT functionalDeviceObject,
                    PDEVICE_OBJECT lowerDeviceObject, PDEVICE_OBJECT physicalDeviceObject) = 0;
    STDMETHOD(Start)() = 0;
    STDMETHOD(Stop)() = 0;
    STDMETHOD(RegisterCallback)(PCALLBACK_FUNCTION routine, PVOID context, PVOID* registration) = 0;
    STDMETHOD(UnregisterCallback)(PVOID registration) = 0;
    STDMETHOD(WaitReady)() = 0;
    STDMETHOD(DetectCapabilities)() = 0;
    STDMETHOD(PostInit)() = 0;
    STDMETHOD(GetEngineInfo)(ULONG direction, ULONG endpointType, EngineInfo* info) = 0;
};
using PADAPTERCOMMON = IAdapterCommon*;
