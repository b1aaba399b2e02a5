// The engine's wave filter: its name, the miniport factory and topology it is
// given at start, and the state machine that installs, keeps or removes the
// filter as the engine's jacks require. All at PASSIVE_LEVEL, serialised by
// the start, PnP and HAL re-installation paths.
#include <cstring>

#include "driver/adapter/adapter_common.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/stream_engine.h"
#include "platform/kernel/safe_string.h"
#include "driver/adapter/release_interface.h"

namespace {

constexpr size_t kMaxNameBytes = 100;  // 50 characters
// The wave filter's pin that the physical connection joins to the topology.
constexpr ULONG kWaveBridgePin = 1;
// Two or more typed inputs make a capture engine a recording endpoint.
constexpr ULONG kEndpointTypeRec = 18;

// The terminal's interface when it is of `kind`; null otherwise.
IAudioTerminal* TerminalOfKind(IAudioNode* entity, ULONG kind) {
    if (entity == nullptr || entity->GetKind() != kind) return nullptr;
    IAudioTerminal* terminal = nullptr;
    if (!NT_SUCCESS(entity->QueryInterface(IID_IAudioTerminal, reinterpret_cast<PVOID*>(&terminal)))) return nullptr;
    return terminal;
}

ULONG TerminalType(IAudioTerminal* terminal) {
    ULONG type = 0;
    return NT_SUCCESS(terminal->GetType(&type)) ? type : 0;
}

// A terminal without jacks is always there; one with jacks when any of them
// reports a connection.
bool TerminalPresent(IAudioTerminal* terminal) {
    ULONG count = 0;
    if (!NT_SUCCESS(terminal->GetJackCount(&count))) return false;
    if (count == 0) return true;
    const uint64_t bytes = uint64_t{count} * sizeof(JackRecord);
    if (bytes > 0xFFFFFFFFu) return false;
    auto* jacks = static_cast<JackRecord*>(ExAllocatePoolWithTag(PagedPool, bytes, pool_tags::kStreamEngine));
    if (jacks == nullptr) return false;
    std::memset(jacks, 0, bytes);
    bool connected = false;
    if (NT_SUCCESS(terminal->GetJacks(static_cast<ULONG>(bytes), jacks))) {
        for (ULONG i = 0; i < count && !connected; ++i) connected = jacks[i].IsConnected != 0;
    }
    ExFreePoolWithTag(jacks, pool_tags::kStreamEngine);
    return connected;
}

}  // namespace

ULONG CStreamEngine::GetEndpointType() {
    if (entities_ == nullptr) return static_cast<ULONG>(STATUS_UNSUCCESSFUL);
    const ULONG count = GetEntityCount();
    const bool render = direction_ == kEngineDirectionRender;
    ULONG result = 0;
    ULONG typedInputs = 0;
    for (ULONG i = 0; i < count; ++i) {
        IAudioNode* entity = nullptr;
        if (!NT_SUCCESS(GetEntity(i, &entity)) || entity == nullptr) continue;
        if (render && entity->GetKind() == kNodeKindChannelConfig) {
            IChannelConfig* config = nullptr;
            if (NT_SUCCESS(entity->QueryInterface(IID_IChannelConfig, reinterpret_cast<PVOID*>(&config)))) {
                ULONG value = 0;
                config->GetCurrent(&value);
                config->Release();
                return value;  // the first configuration node decides
            }
        }
        IAudioTerminal* terminal = TerminalOfKind(entity, render ? kNodeKindOutputTerminal : kNodeKindInputTerminal);
        if (terminal == nullptr) continue;
        const ULONG type = TerminalType(terminal);
        terminal->Release();
        if (render) {
            result = type;  // the last output terminal wins
        } else if (type != 0) {
            result = type;
            ++typedInputs;
        }
    }
    if (!render && typedInputs >= 2) return kEndpointTypeRec;
    return result;
}

NTSTATUS CStreamEngine::SetName(PCWSTR name) {
    size_t bytes = 0;
    if (name == nullptr || !NT_SUCCESS(RtlStringCbLengthW(name, kMaxNameBytes + sizeof(WCHAR), &bytes)) ||
        bytes > kMaxNameBytes) {
        return STATUS_INVALID_PARAMETER;
    }
    if (name_ == nullptr) return STATUS_UNSUCCESSFUL;
    return RtlStringCbPrintfW(name_, kNameBytes, u"%s", name);
}

NTSTATUS CStreamEngine::GetName(PWSTR buffer, ULONG bufferBytes) {
    if (buffer == nullptr || bufferBytes < sizeof(WCHAR)) return STATUS_INVALID_PARAMETER;
    if (name_ == nullptr) return STATUS_UNSUCCESSFUL;
    return RtlStringCbPrintfW(buffer, bufferBytes, u"%s", name_);
}

NTSTATUS CStreamEngine::SetWaveFactory(PFNCREATEWAVEMINIPORT createMiniport, REFCLSID portClassId) {
    if (createMiniport == nullptr) return STATUS_NO_SUCH_DEVICE;
    createMiniport_ = createMiniport;
    portClassId_ = portClassId;
    return STATUS_SUCCESS;
}

NTSTATUS CStreamEngine::SetTopology(PUNKNOWN topologyPort, PUNKNOWN topologyMiniport) {
    if (topologyPort == nullptr || topologyMiniport == nullptr) return STATUS_NO_SUCH_DEVICE;
    topologyPort->AddRef();
    ReleaseInterface(topologyPort_);
    topologyPort_ = topologyPort;
    IMiniportName* name = nullptr;
    const NTSTATUS status = topologyMiniport->QueryInterface(IID_IMiniportName, reinterpret_cast<PVOID*>(&name));
    // Kept without a reference: the topology port holds its miniport.
    if (name != nullptr) name->Release();
    topologyMiniport_ = NT_SUCCESS(status) ? name : nullptr;
    return status;
}

bool CStreamEngine::ShouldExposeFilter() {
    const ULONG kind = direction_ == kEngineDirectionRender ? kNodeKindOutputTerminal : kNodeKindInputTerminal;
    const ULONG count = GetEntityCount();
    for (ULONG i = 0; i < count; ++i) {
        IAudioNode* entity = nullptr;
        if (!NT_SUCCESS(GetEntity(i, &entity))) continue;
        IAudioTerminal* terminal = TerminalOfKind(entity, kind);
        if (terminal == nullptr) continue;
        const bool present = TerminalType(terminal) != 0 && TerminalPresent(terminal);
        terminal->Release();
        if (present) return true;
    }
    return false;
}

// The filter's state is the wave port and whether its physical connection
// stands. A registered filter left unconnected (its connection failed and so
// did taking it away) is connected by the next update, or removed.
NTSTATUS CStreamEngine::UpdateSubdevice(PDEVICE_OBJECT deviceObject, PIRP irp, PUNKNOWN adapter) {
    if (createMiniport_ == nullptr) return STATUS_UNSUCCESSFUL;
    if (!ShouldExposeFilter()) return wavePort_ != nullptr ? RemoveSubdevice(deviceObject) : STATUS_SUCCESS;
    if (wavePort_ == nullptr) {
        const NTSTATUS status = CreateWaveSubdevice(deviceObject, irp, adapter);
        if (!NT_SUCCESS(status)) return status;
    }
    return waveConnected_ ? STATUS_SUCCESS : ConnectWaveSubdevice(deviceObject);
}

NTSTATUS CStreamEngine::CreateWaveSubdevice(PDEVICE_OBJECT deviceObject, PIRP irp, PUNKNOWN adapter) {
    IAdapterCommon* common = nullptr;
    PPORT port = nullptr;
    PUNKNOWN miniport = nullptr;
    IMiniportName* waveName = nullptr;
    PUNKNOWN portUnknown = nullptr;
    NTSTATUS status = adapter == nullptr ? STATUS_UNSUCCESSFUL
                                         : adapter->QueryInterface(IID_IAdapterCommon,
                                                                   reinterpret_cast<PVOID*>(&common));
    ULONG index = 0;
    if (NT_SUCCESS(status)) {
        status = STATUS_UNSUCCESSFUL;
        const ULONG engines = common->GetEngineCount();
        for (ULONG i = 0; i < engines; ++i) {
            IStreamEngine* engine = nullptr;
            if (!NT_SUCCESS(common->GetEngine(i, &engine))) break;
            if (engine == static_cast<IStreamEngine*>(this)) {
                index = i;
                status = STATUS_SUCCESS;
                break;
            }
        }
    }
    if (NT_SUCCESS(status)) status = PcNewPort(&port, portClassId_);
    if (NT_SUCCESS(status)) status = createMiniport_(&miniport, portClassId_, nullptr, NonPagedPool, index);
    if (NT_SUCCESS(status)) status = port->Init(deviceObject, irp, miniport, adapter, nullptr);
    if (NT_SUCCESS(status)) {
        status = miniport->QueryInterface(IID_IMiniportName, reinterpret_cast<PVOID*>(&waveName));
    }
    PWSTR name = nullptr;
    if (NT_SUCCESS(status)) status = waveName->GetSubdeviceName(&name);
    ULONG bridge = 0;
    if (NT_SUCCESS(status)) status = waveName->GetBridgeTerminal(&bridge);
    if (NT_SUCCESS(status) && topologyMiniport_ == nullptr) status = STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(status)) status = topologyMiniport_->GetBridgeTerminal(&bridge);
    // The port's IUnknown is taken before the registration, so that a
    // registered filter always has its port kept.
    if (NT_SUCCESS(status)) status = port->QueryInterface(IID_IUnknown, reinterpret_cast<PVOID*>(&portUnknown));
    if (NT_SUCCESS(status)) status = PcRegisterSubdevice(deviceObject, name, port);
    if (NT_SUCCESS(status)) {
        wavePort_ = portUnknown;
        portUnknown = nullptr;
        bridgePin_ = bridge;
        waveConnected_ = false;
    }
    ReleaseInterface(portUnknown);
    ReleaseInterface(waveName);
    ReleaseInterface(miniport);
    ReleaseInterface(port);
    ReleaseInterface(common);
    return status;
}

// Render flows from the wave filter's bridge pin into the topology filter;
// capture the other way.
NTSTATUS CStreamEngine::ConnectWaveSubdevice(PDEVICE_OBJECT deviceObject) {
    const bool render = direction_ == kEngineDirectionRender;
    NTSTATUS status = render ? PcRegisterPhysicalConnection(deviceObject, wavePort_, kWaveBridgePin, topologyPort_,
                                                             bridgePin_)
                             : PcRegisterPhysicalConnection(deviceObject, topologyPort_, bridgePin_, wavePort_,
                                                             kWaveBridgePin);
    if (NT_SUCCESS(status)) {
        waveConnected_ = true;
        return status;
    }
    // Nothing would ever use an unconnected filter: take it away again so
    // the next update installs it afresh.
    if (NT_SUCCESS(UnregisterWaveSubdevice(deviceObject))) ReleaseInterface(wavePort_);
    return status;
}

NTSTATUS CStreamEngine::DisconnectWaveSubdevice(PDEVICE_OBJECT deviceObject) {
    const bool render = direction_ == kEngineDirectionRender;
    PUNKNOWN from = render ? wavePort_ : topologyPort_;
    if (from == nullptr) return STATUS_UNSUCCESSFUL;
    IUnregisterPhysicalConnection* connection = nullptr;
    NTSTATUS status =
        from->QueryInterface(IID_IUnregisterPhysicalConnection, reinterpret_cast<PVOID*>(&connection));
    if (!NT_SUCCESS(status) || connection == nullptr) return status;
    status = render ? connection->UnregisterPhysicalConnection(deviceObject, wavePort_, kWaveBridgePin,
                                                               topologyPort_, bridgePin_)
                    : connection->UnregisterPhysicalConnection(deviceObject, topologyPort_, bridgePin_, wavePort_,
                                                               kWaveBridgePin);
    connection->Release();
    if (NT_SUCCESS(status)) waveConnected_ = false;
    return status;
}

NTSTATUS CStreamEngine::UnregisterWaveSubdevice(PDEVICE_OBJECT deviceObject) {
    IUnregisterSubdevice* unregister = nullptr;
    NTSTATUS status = wavePort_->QueryInterface(IID_IUnregisterSubdevice, reinterpret_cast<PVOID*>(&unregister));
    if (!NT_SUCCESS(status)) return status;
    status = unregister->UnregisterSubdevice(deviceObject, wavePort_);
    unregister->Release();
    return status;
}

// The connection goes first, then the subdevice; a step that fails keeps
// the port, and the next call goes on from the step that failed (the
// connection is not unregistered twice).
NTSTATUS CStreamEngine::RemoveSubdevice(PDEVICE_OBJECT deviceObject) {
    if (wavePort_ == nullptr) return STATUS_SUCCESS;
    NTSTATUS status = waveConnected_ ? DisconnectWaveSubdevice(deviceObject) : STATUS_SUCCESS;
    if (NT_SUCCESS(status)) status = UnregisterWaveSubdevice(deviceObject);
    if (NT_SUCCESS(status)) ReleaseInterface(wavePort_);
    return status;
}

void CStreamEngine::ReleaseSubdeviceState() {
    ReleaseInterface(wavePort_);
    waveConnected_ = false;
    ReleaseInterface(topologyPort_);
    topologyMiniport_ = nullptr;
}
