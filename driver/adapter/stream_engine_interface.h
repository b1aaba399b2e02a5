#pragma once
// The stream engine base interface: what the HAL, the wave filter and the
// derived USB engines ask of one audio stream of the device. Slots are in the
// order the engine's virtual table lays them out.
#include "driver/adapter/node_interfaces.h"
#include "driver/adapter/port_class.h"
#include "platform/kernel/callback_object.h"

inline constexpr GUID IID_IStreamEngine = base::GuidFromText("{3D64C291-9F42-43E5-A468-2C5DC9BB2353}");

// Creates a wave miniport for the engine at `engineIndex` of the adapter's
// engine list, with no outer unknown, in non-paged pool.
using PFNCREATEWAVEMINIPORT = NTSTATUS (*)(PUNKNOWN* miniport, REFCLSID portClassId, PUNKNOWN outerUnknown,
                                           POOL_TYPE poolType, ULONG engineIndex);

// A client's processing object, run on the engine's channel buffers before
// (first operation) or after (second) the engine's units. Clients pass one
// when they start; the wave streams and the ASIO path pass none.
struct IStreamProcessor : IUnknown {
    STDMETHOD(PreProcess)(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) = 0;
    STDMETHOD(PostProcess)(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) = 0;
};

struct IStreamEngine : IUnknown {
    STDMETHOD_(ULONG, GetDirection)() = 0;  // 0 render, 1 capture
    STDMETHOD_(ULONG, GetEndpointType)() = 0;
    STDMETHOD(SetName)(PCWSTR name) = 0;
    STDMETHOD(GetName)(PWSTR buffer, ULONG bufferBytes) = 0;
    STDMETHOD_(ULONG, GetFormatCount)() = 0;
    STDMETHOD(GetFormat)(ULONG index, PWAVEFORMATEXTENSIBLE format) = 0;
    STDMETHOD_(ULONG, GetEntityCount)() = 0;
    // No reference is added to the entity.
    STDMETHOD(GetEntity)(ULONG index, IAudioNode** entity) = 0;
    STDMETHOD(SetWaveFactory)(PFNCREATEWAVEMINIPORT createMiniport, REFCLSID portClassId) = 0;
    STDMETHOD(SetTopology)(PUNKNOWN topologyPort, PUNKNOWN topologyMiniport) = 0;
    STDMETHOD(UpdateSubdevice)(PDEVICE_OBJECT deviceObject, PIRP irp, PUNKNOWN adapter) = 0;
    STDMETHOD(RemoveSubdevice)(PDEVICE_OBJECT deviceObject) = 0;
    // Is the request offered? `format` is a WAVEFORMATEX, or a
    // WAVEFORMATEXTENSIBLE when its tag says so; a plain match rewrites it.
    STDMETHOD(FindFormat)(PWAVEFORMATEX format) = 0;
    STDMETHOD(RegisterCallback)(PCALLBACK_FUNCTION routine, PVOID context, PVOID* registration) = 0;
    STDMETHOD(UnregisterCallback)(PVOID registration) = 0;
    STDMETHOD(Reserved)() = 0;
    STDMETHOD(RunUnitChainEx)(PVOID buffer, ULONG bytes) = 0;
    STDMETHOD(RunUnitChain)(PVOID buffer, ULONG bytes) = 0;
    STDMETHOD(RunUnits)(PVOID buffer, ULONG frames, USHORT formatTag) = 0;
    STDMETHOD(RunPreProcessors)(PVOID buffer, ULONG bytes) = 0;
    STDMETHOD(RunPreProcessorsOnChannels)(ULONG frames) = 0;
    STDMETHOD(RunPostProcessors)(PVOID buffer, ULONG bytes) = 0;
    STDMETHOD(RunPostProcessorsOnChannels)(ULONG frames) = 0;
    STDMETHOD(Init)(ULONG direction) = 0;
};
using PSTREAMENGINE = IStreamEngine*;

// Every format the engine was given, the list FindFormat searches; the
// stream engine interface's own format slots offer the list Windows sees,
// which may be only its stereo part. The ASIO path describes and opens the
// engine by this full list.
inline constexpr GUID IID_IEngineFormatList = base::GuidFromText("{5B0F3C71-2E8A-4D66-9C1F-7A4E02B8D915}");
struct IEngineFormatList : IUnknown {
    STDMETHOD_(ULONG, GetFullFormatCount)() = 0;
    STDMETHOD(GetFullFormat)(ULONG index, PWAVEFORMATEXTENSIBLE format) = 0;
};

constexpr ULONG kEngineDirectionRender = 0;
constexpr ULONG kEngineDirectionCapture = 1;
