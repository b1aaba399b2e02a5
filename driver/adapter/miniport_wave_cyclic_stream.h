#pragma once
// CMiniportWaveCyclicStream: the stream of a wave filter. It is its own DMA
// channel (a 50 ms cyclic buffer in pool memory) and a client of its stream
// engine: while running, the engine's data-path records drive the copies
// between the cyclic buffer and the engine's transfers and the position.
#include "driver/adapter/cyclic_transfer.h"
#include "driver/adapter/driver_object.h"
#include "driver/adapter/miniport_wave_cyclic.h"
#include "platform/kernel/spin_lock.h"

class CMiniportWaveCyclicStream : public CUnknown,
                                  public IMiniportWaveCyclicStream,
                                  public IDmaChannel,
                                  public IDrmAudioStream {
public:
    static constexpr ULONG kMaximumBufferBytes = 307200;
    static constexpr ULONG kNotificationMilliseconds = 10;
    static constexpr ULONG kClientPriority = 3;
    static constexpr ULONG kAskedMillisecondsPerRequest = 5;
    static constexpr ULONG kAskedRequestsInFlight = 3;

    CMiniportWaveCyclicStream(PUNKNOWN outerUnknown, BOOLEAN capture);
    ~CMiniportWaveCyclicStream() override;

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // Takes a reference on the miniport (released last, in the destructor)
    // and on the engine. PASSIVE_LEVEL.
    NTSTATUS Init(CMiniportWaveCyclic* miniport, ULONG pin, const KSDATAFORMAT* dataFormat,
                  PSERVICEGROUP* serviceGroup);

    // IMiniportWaveCyclicStream
    NTSTATUS SetFormat(PKSDATAFORMAT dataFormat) override;
    ULONG SetNotificationFreq(ULONG interval, PULONG framingSize) override;
    NTSTATUS SetState(KSSTATE state) override;
    NTSTATUS GetPosition(PULONG position) override;
    NTSTATUS NormalizePhysicalPosition(PLONGLONG physicalPosition) override;
    void Silence(PVOID buffer, ULONG byteCount) override;

    // IDmaChannel
    NTSTATUS AllocateBuffer(ULONG bufferSize, PPHYSICAL_ADDRESS physicalAddressConstraint) override;
    void FreeBuffer() override;
    ULONG TransferCount() override;
    ULONG MaximumBufferSize() override;
    ULONG AllocatedBufferSize() override;
    ULONG BufferSize() override;
    void SetBufferSize(ULONG bufferSize) override;
    PVOID SystemAddress() override;
    PHYSICAL_ADDRESS PhysicalAddress() override;
    PVOID GetAdapterObject() override;
    void CopyTo(PVOID destination, PVOID source, ULONG byteCount) override;
    void CopyFrom(PVOID destination, PVOID source, ULONG byteCount) override;

    // IDrmAudioStream
    NTSTATUS SetContentId(ULONG contentId, PVOID drmRights) override;

    // The engine's data-path routine: up to DISPATCH_LEVEL, allocates nothing.
    static void DataCallback(PVOID context, PVOID record, PVOID unused);

    // Test views.
    CyclicTransfer& Transfer() { return transfer_; }
    KSSTATE State() const { return state_; }
    const EngineClient* Client() const { return client_; }

private:
    NTSTATUS Run(IEngineClients* clients);
    void LeaveRun(IEngineClients* clients);
    void ForgetClient(IEngineClients* clients);
    bool InsideBuffer(const BYTE* address, ULONG bytes) const;
    ULONGLONG Now10us() const;

    CMiniportWaveCyclic* miniport_ = nullptr;
    IStreamEngine* engine_ = nullptr;
    PSERVICEGROUP serviceGroup_ = nullptr;
    ULONG pin_ = 0;
    KSSTATE state_ = KSSTATE_STOP;
    // The position moves (lock_): from just before the engine starts serving
    // this stream until the stream has left RUN.
    bool running_ = false;
    EngineClient* client_ = nullptr;
    PVOID clientKey_ = nullptr;
    KSPIN_LOCK lock_ = 0;
    CyclicTransfer transfer_;
    bool counted_ = false;
};
