#pragma once
// CStreamEngine: the base of the driver's stream engines. It keeps what
// describes one audio stream of the device (direction, formats, the entities
// on its path, the processing units), the clients that use it, and runs the
// unit chains over blocks of audio in the current format.
//
// Lists: units and entities are built at start-up (PASSIVE_LEVEL) and only
// read afterwards, so they take no lock. The format lists are built at
// start-up too, but a variant may edit them when its filter is named again
// while it streams: the format readers (GetFormatCount, GetFormat,
// FindFormat) take the engine mutex, as the editor does. The open, prepared and
// running client lists and the two processor lists are guarded by the engine
// spin lock; RunUnitChainEx holds it for a whole chain at DISPATCH_LEVEL.
#include <array>

#include "driver/adapter/driver_object.h"
#include "driver/adapter/engine_client.h"
#include "driver/adapter/kernel_mutex.h"
#include "driver/adapter/miniport_name.h"
#include "driver/adapter/ptr_list.h"
#include "driver/adapter/stream_engine_interface.h"
#include "driver/adapter/wave_format_tag.h"
#include "platform/kernel/spin_lock.h"

class CStreamEngine : public CUnknown, public IStreamEngine, public IEngineFormatList {
public:
    // A chunk of the unit chain: the conversion buffers hold 512 frames of at
    // most 8 channels.
    static constexpr ULONG kChunkFrames = 512;
    static constexpr ULONG kMaxChannels = kMaxFormatChannels;
    static constexpr ULONG kNameBytes = 102;
    // Destruction waits at most this long for the client lists to empty.
    static constexpr ULONG kDestroyPollMilliseconds = 50;
    static constexpr ULONG kDestroyPolls = 100;

    CStreamEngine(PUNKNOWN outerUnknown, ULONG engineNumber);
    ~CStreamEngine() override;

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // IStreamEngine
    ULONG GetDirection() override;
    ULONG GetEndpointType() override;
    NTSTATUS SetName(PCWSTR name) override;
    NTSTATUS GetName(PWSTR buffer, ULONG bufferBytes) override;
    ULONG GetFormatCount() override;
    NTSTATUS GetFormat(ULONG index, PWAVEFORMATEXTENSIBLE format) override;
    ULONG GetEntityCount() override;
    NTSTATUS GetEntity(ULONG index, IAudioNode** entity) override;
    NTSTATUS SetWaveFactory(PFNCREATEWAVEMINIPORT createMiniport, REFCLSID portClassId) override;
    NTSTATUS SetTopology(PUNKNOWN topologyPort, PUNKNOWN topologyMiniport) override;
    NTSTATUS UpdateSubdevice(PDEVICE_OBJECT deviceObject, PIRP irp, PUNKNOWN adapter) override;
    NTSTATUS RemoveSubdevice(PDEVICE_OBJECT deviceObject) override;
    NTSTATUS FindFormat(PWAVEFORMATEX format) override;
    NTSTATUS RegisterCallback(PCALLBACK_FUNCTION routine, PVOID context, PVOID* registration) override;
    NTSTATUS UnregisterCallback(PVOID registration) override;
    NTSTATUS Reserved() override;
    NTSTATUS RunUnitChainEx(PVOID buffer, ULONG bytes) override;
    NTSTATUS RunUnitChain(PVOID buffer, ULONG bytes) override;
    NTSTATUS RunUnits(PVOID buffer, ULONG frames, USHORT formatTag) override;
    NTSTATUS RunPreProcessors(PVOID buffer, ULONG bytes) override;
    NTSTATUS RunPreProcessorsOnChannels(ULONG frames) override;
    NTSTATUS RunPostProcessors(PVOID buffer, ULONG bytes) override;
    NTSTATUS RunPostProcessorsOnChannels(ULONG frames) override;
    NTSTATUS Init(ULONG direction) override;

    // IEngineFormatList
    ULONG GetFullFormatCount() override;
    NTSTATUS GetFullFormat(ULONG index, PWAVEFORMATEXTENSIBLE format) override;

    // Built by the HAL variants' stream parsing, at PASSIVE_LEVEL.
    NTSTATUS AllocateBuffers();
    NTSTATUS AddUnit(IAudioUnit* unit);
    NTSTATUS AddEntity(IAudioNode* entity);
    NTSTATUS AddFormat(const WAVEFORMATEXTENSIBLE* format);

    // Client and processor lists, each under the engine spin lock (raised to
    // DISPATCH_LEVEL). The engine never owns the client records.
    NTSTATUS AppendOpenClient(EngineClient* client);
    EngineClient* FindOpenClient(PVOID key);
    EngineClient* FindPreparedClient(PVOID key);
    EngineClient* RemoveOpenClient(PVOID key);
    EngineClient* RemovePreparedClient(PVOID key);
    EngineClient* RemoveRunningClient(PVOID key);
    NTSTATUS InsertPreparedClient(EngineClient* client);
    NTSTATUS InsertRunningClient(EngineClient* client);
    EngineClient* GetFirstPreparedClient();
    EngineClient* GetFirstRunningClient();
    NTSTATUS AddPreProcessor(IStreamProcessor* processor);
    NTSTATUS AddPostProcessor(IStreamProcessor* processor);
    NTSTATUS RemovePreProcessor(IStreamProcessor* processor);
    NTSTATUS RemovePostProcessor(IStreamProcessor* processor);

protected:
    // Each unit of the chain in list order, stopping at the first failure.
    // PASSIVE_LEVEL, while no chain runs.
    NTSTATUS SetUnitFormats(const WAVEFORMATEXTENSIBLE* format);
    NTSTATUS ResetUnits();
    // Polls (bounded) until no client is listed; a derived engine calls it
    // before it takes down what its clients' streams use.
    void WaitForClientsToLeave();
    // Drops every format `drop` picks from the full and the stereo list. The
    // caller holds the engine mutex, which the format readers take too.
    void RemoveFormats(bool (*drop)(const WAVEFORMATEXTENSIBLE& format));

    // What a derived engine runs on float channels: `frames` frames, one
    // buffer per channel of the current format.
    using ChannelChunkRoutine = void (*)(PVOID context, float* const* channels, ULONG frames);
    // A PCM block of the current format, chunk by chunk (at most kChunkFrames
    // frames): converted to the channel buffers, `routine`, converted back in
    // place. Under the engine spin lock (the caller is at DISPATCH_LEVEL, as
    // RunUnitChainEx), with flush-to-zero and round-to-nearest set and the
    // caller's control word given back. A block in another format, or of a
    // width the chain does not convert, is left as it is.
    NTSTATUS RunOnChannelChunks(PVOID buffer, ULONG bytes, ChannelChunkRoutine routine, PVOID context);

    // Set by the derived engine when a client's format becomes current.
    WAVEFORMATEXTENSIBLE m_CurrentWaveFormat{};
    ULONG engineNumber_ = 0;
    CKernelMutex mutex_;

private:
    CPtrList* FormatsOffered();
    EngineClient* FindClient(CPtrList* list, PVOID key);
    EngineClient* RemoveClient(CPtrList* list, PVOID key);
    EngineClient* FirstClient(CPtrList* list);
    NTSTATUS InsertClientByPriority(CPtrList* list, EngineClient* client);
    NTSTATUS AddProcessor(CPtrList* list, IStreamProcessor* processor);
    NTSTATUS RemoveProcessor(CPtrList* list, IStreamProcessor* processor);

    // Unit chains (unit_chain.cpp).
    NTSTATUS CheckChainBlock(ULONG bytes) const;
    NTSTATUS CheckChainFormat() const;
    bool HasChainWork() const;
    enum class ChainStages { UnitsOnly, UnitsAndProcessors };
    enum class ProcessorStage { Pre, Post };
    NTSTATUS RunChainChunks(BYTE* buffer, ULONG bytes, ChainStages stages);
    // The chunk walk every chain shares: `chunk`(start, frames) per chunk.
    template <typename Chunk>
    NTSTATUS ForEachChunk(BYTE* buffer, ULONG bytes, Chunk chunk);
    NTSTATUS RunChunkStages(BYTE* chunk, ULONG frames, USHORT tag, ChainStages stages);
    NTSTATUS RunProcessorsOnChannels(CPtrList* list, ULONG frames, ProcessorStage stage);
    NTSTATUS RunProcessorsOnBuffer(CPtrList* list, PVOID buffer, ULONG bytes, ProcessorStage stage);

    // Set-up and destruction (stream_engine.cpp).
    NTSTATUS CreateListsAndName();
    void DropInitState();
    std::array<CPtrList**, 9> AllLists();
    void ReportClientsLeft();
    void FreeFormats(CPtrList*& list);
    void FreeBuffers();

    // The wave filter's bookkeeping (stream_engine_subdevice.cpp).
    bool ShouldExposeFilter();
    NTSTATUS CreateWaveSubdevice(PDEVICE_OBJECT deviceObject, PIRP irp, PUNKNOWN adapter);
    NTSTATUS ConnectWaveSubdevice(PDEVICE_OBJECT deviceObject);
    NTSTATUS DisconnectWaveSubdevice(PDEVICE_OBJECT deviceObject);
    NTSTATUS UnregisterWaveSubdevice(PDEVICE_OBJECT deviceObject);
    void ReleaseSubdeviceState();

    PFNCREATEWAVEMINIPORT createMiniport_ = nullptr;
    GUID portClassId_{};
    PUNKNOWN topologyPort_ = nullptr;          // one reference
    IMiniportName* topologyMiniport_ = nullptr;  // no reference: the topology port keeps it
    PUNKNOWN wavePort_ = nullptr;              // the installed filter's port, one reference
    bool waveConnected_ = false;               // its physical connection is registered
    ULONG bridgePin_ = 0;

    ULONG direction_ = kEngineDirectionRender;
    PWSTR name_ = nullptr;
    KSPIN_LOCK lock_ = 0;
    PCALLBACK_OBJECT callbackObject_ = nullptr;

    // One chunk of up to 8 interleaved float channels. The kit's conversions
    // de-interleave straight into the channel buffers, so the chains do not
    // use it; it stays for derived engines.
    float* scratch_ = nullptr;
    float** channels_ = nullptr;  // kMaxChannels buffers of kChunkFrames floats

    CPtrList* units_ = nullptr;
    CPtrList* entities_ = nullptr;
    CPtrList* formats_ = nullptr;
    CPtrList* stereoFormats_ = nullptr;
    CPtrList* openClients_ = nullptr;
    CPtrList* preparedClients_ = nullptr;
    CPtrList* runningClients_ = nullptr;
    CPtrList* preProcessors_ = nullptr;
    CPtrList* postProcessors_ = nullptr;
};
