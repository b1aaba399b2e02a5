/*
 * Runs a wave pin's stream by letting the processor, not DMA hardware, move data through a cyclic
 * buffer. Init takes the references, checks the format and allocates the buffer; entering RUN
 * opens, prepares and starts an engine client, and leaving it stops, releases and closes that
 * client. In between, the engine calls DataCallback, which hands each record to transfer_ and may
 * notify the port. lock_ covers buffer swaps, running_ and the client fields. Engine calls stay
 * outside it, because the engine holds its own lock when DataCallback takes lock_, and the
 * opposite order could deadlock.
 */
#include "driver/adapter/miniport_wave_cyclic_stream.h"

#include <cstring>

#include "driver/adapter/spin_lock_scope.h"
#include "driver/adapter/wave_format_check.h"
#include "driver/adapter/wave_pool_tags.h"
#include "platform/kernel/spin_lock.h"
#include "platform/kernel/system_time.h"

namespace {

// The engine's client interface for the length of one call.
class ClientsOf {
public:
    // clients_ starts null, so a null engine leaves get() returning null; Run, LeaveRun and
    // ForgetClient test for that.
    explicit ClientsOf(IStreamEngine* engine) {
        if (engine != nullptr) engine->QueryInterface(IID_IEngineClients, reinterpret_cast<PVOID*>(&clients_));
    }
    ~ClientsOf() {
        if (clients_ != nullptr) clients_->Release();
    }
    ClientsOf(const ClientsOf&) = delete;
    ClientsOf& operator=(const ClientsOf&) = delete;
    IEngineClients* get() const { return clients_; }

private:
    IEngineClients* clients_ = nullptr;
};

}  // namespace

CMiniportWaveCyclicStream::CMiniportWaveCyclicStream(PUNKNOWN outerUnknown, BOOLEAN capture)
    : CUnknown(outerUnknown),
      transfer_(capture ? StreamDirection::Capture : StreamDirection::Render) {
    KeInitializeSpinLock(&lock_);
}

CMiniportWaveCyclicStream::~CMiniportWaveCyclicStream() {
    // Step down one state at a time; a failing step changes nothing below.
    static constexpr KSSTATE kDown[] = {KSSTATE_PAUSE, KSSTATE_ACQUIRE, KSSTATE_STOP};
    for (KSSTATE next : kDown) {
        // Relies on the order STOP < ACQUIRE < PAUSE < RUN. From RUN all three steps run; from
        // ACQUIRE only the last does, since ACQUIRE is not above PAUSE or itself.
        if (state_ > next) SetState(next);
    }
    // LeaveRun returns early without a client interface, so a client can still be recorded here.
    // Its fields must be cleared before the buffer goes, since DataCallback ignores records once
    // client_ is null.
    if (client_ != nullptr) {
        ClientsOf clients(engine_);
        ForgetClient(clients.get());
    }
    FreeBuffer();
    if (serviceGroup_ != nullptr) serviceGroup_->Release();
    if (engine_ != nullptr) engine_->Release();
    if (miniport_ != nullptr) {
        // counted_ is set only at the end of Init, so a stream whose Init failed does not undo a
        // StreamOpened that never happened.
        if (counted_) miniport_->StreamClosed();
        // Last: the miniport may go with this reference.
        miniport_->Release();
    }
}

NTSTATUS CMiniportWaveCyclicStream::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (IsEqualGUID(iid, IID_IUnknown)) return CUnknown::NonDelegatingQueryInterface(iid, object);
    // Each interface is a separate base with its own vtable, so the pointer handed out must be
    // cast to that base; a bare this would not do for all three.
    return AnswerFromTable(iid, object,
                           {{&IID_IMiniportWaveCyclicStream, static_cast<IMiniportWaveCyclicStream*>(this)},
                            {&IID_IDmaChannel, static_cast<IDmaChannel*>(this)},
                            {&IID_IDrmAudioStream, static_cast<IDrmAudioStream*>(this)}});
}

NTSTATUS CMiniportWaveCyclicStream::Init(CMiniportWaveCyclic* miniport, ULONG pin, const KSDATAFORMAT* dataFormat,
                                         PSERVICEGROUP* serviceGroup) {
    if (miniport == nullptr || miniport->Engine() == nullptr || serviceGroup == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Both references are taken before the first step that can fail, and the destructor releases
    // whatever is non-null. A failed Init therefore needs no cleanup of its own, and leaves the
    // caller's serviceGroup unwritten.
    miniport_ = miniport;
    miniport_->AddRef();
    engine_ = miniport->Engine();
    engine_->AddRef();
    pin_ = pin;
    NTSTATUS status = PcNewServiceGroup(&serviceGroup_, nullptr);
    WAVEFORMATEXTENSIBLE format{};
    if (NT_SUCCESS(status)) status = ValidateWaveFormat(engine_, dataFormat, &format);
    if (NT_SUCCESS(status)) {
        transfer_.SetStreamFormat(format);
        // One twentieth of a second of data: 48000 Hz, stereo, 16-bit is 192000 bytes per second,
        // giving 9600 bytes.
        status = AllocateBuffer(format.Format.nAvgBytesPerSec / 20, nullptr);  // 50 ms
    }
    if (!NT_SUCCESS(status)) return status;  // the destructor releases what was taken
    *serviceGroup = serviceGroup_;
    // This second reference belongs to the caller; the first stays with the stream until its
    // destructor.
    serviceGroup_->AddRef();
    miniport_->StreamOpened();
    counted_ = true;
    return STATUS_SUCCESS;
}

// -- DMA channel ------------------------------------------------------------

NTSTATUS CMiniportWaveCyclicStream::AllocateBuffer(ULONG bufferSize, PPHYSICAL_ADDRESS) {
    if (bufferSize == 0) return STATUS_INSUFFICIENT_RESOURCES;
    // Nonpaged memory, because the buffer is touched under a spin lock and from DataCallback at up
    // to DISPATCH_LEVEL. The new block is ready before the old one is given up, so a failed
    // allocation leaves the current buffer attached.
    auto* block = static_cast<BYTE*>(
        ExAllocatePoolWithTag(NonPagedPoolCacheAligned, bufferSize, pool_tags::kCyclicBuffer));
    if (block == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(block, 0, bufferSize);
    BYTE* old = nullptr;
    {
        SpinLockScope lock(lock_);
        old = transfer_.Buffer();
        transfer_.AttachBuffer(block, bufferSize);
    }
    // Freed only after the swap: a copy that held lock_ has finished by then, and a later one
    // finds the new block.
    if (old != nullptr) ExFreePoolWithTag(old, pool_tags::kCyclicBuffer);
    return STATUS_SUCCESS;
}

void CMiniportWaveCyclicStream::FreeBuffer() {
    BYTE* old = nullptr;
    {
        SpinLockScope lock(lock_);
        old = transfer_.Buffer();
        transfer_.DetachBuffer();
    }
    if (old != nullptr) ExFreePoolWithTag(old, pool_tags::kCyclicBuffer);
}

ULONG CMiniportWaveCyclicStream::TransferCount() { return transfer_.AllocatedSize(); }
ULONG CMiniportWaveCyclicStream::MaximumBufferSize() { return kMaximumBufferBytes; }
ULONG CMiniportWaveCyclicStream::AllocatedBufferSize() { return transfer_.AllocatedSize(); }
ULONG CMiniportWaveCyclicStream::BufferSize() { return transfer_.BufferSize(); }

void CMiniportWaveCyclicStream::SetBufferSize(ULONG bufferSize) {
    SpinLockScope lock(lock_);
    transfer_.SetBufferSize(bufferSize);
}

PVOID CMiniportWaveCyclicStream::SystemAddress() { return transfer_.Buffer(); }
// The engine is fed by memory copies from pool, so there is no bus address or adapter object to
// report.
PHYSICAL_ADDRESS CMiniportWaveCyclicStream::PhysicalAddress() { return PHYSICAL_ADDRESS{}; }
PVOID CMiniportWaveCyclicStream::GetAdapterObject() { return nullptr; }

// Callers hold lock_, so the buffer cannot be swapped between this check and their copy. The sum
// is taken in 64 bits and cannot wrap a ULONG. With a 9600-byte buffer, 100 bytes at offset 9500
// pass and 101 are refused.
bool CMiniportWaveCyclicStream::InsideBuffer(const BYTE* address, ULONG bytes) const {
    const BYTE* start = transfer_.Buffer();
    if (start == nullptr || address < start) return false;
    const uint64_t offset = static_cast<uint64_t>(address - start);
    return offset + bytes <= transfer_.BufferSize();
}

void CMiniportWaveCyclicStream::CopyTo(PVOID destination, PVOID source, ULONG byteCount) {
    SpinLockScope lock(lock_);
    // Here the destination is the cyclic buffer, in CopyFrom the source. A range that does not fit
    // is dropped whole, with no partial copy and no error to the caller.
    if (InsideBuffer(static_cast<BYTE*>(destination), byteCount)) std::memcpy(destination, source, byteCount);
}

void CMiniportWaveCyclicStream::CopyFrom(PVOID destination, PVOID source, ULONG byteCount) {
    SpinLockScope lock(lock_);
    if (InsideBuffer(static_cast<BYTE*>(source), byteCount)) std::memcpy(destination, source, byteCount);
}

// -- Stream -----------------------------------------------------------------

NTSTATUS CMiniportWaveCyclicStream::SetFormat(PKSDATAFORMAT dataFormat) {
    // The engine client was opened with the format current at Run, so a change has to wait until
    // the stream leaves RUN.
    if (state_ == KSSTATE_RUN) return STATUS_UNSUCCESSFUL;
    WAVEFORMATEXTENSIBLE format{};
    if (!NT_SUCCESS(ValidateWaveFormat(engine_, dataFormat, &format))) return STATUS_INVALID_PARAMETER;
    // Only an identical format keeps the buffer: a new sub-format or valid
    // bit count is another format even at the same rate and size.
    if (std::memcmp(&format, &transfer_.StreamFormat(), sizeof(format)) == 0) return STATUS_SUCCESS;
    // Called before lock_ is taken, since AllocateBuffer acquires the same non-recursive spin
    // lock. If it fails, the old buffer and format stay, but the position is still reset.
    NTSTATUS status = AllocateBuffer(format.Format.nAvgBytesPerSec / 20, nullptr);
    SpinLockScope lock(lock_);
    if (NT_SUCCESS(status)) transfer_.SetStreamFormat(format);
    transfer_.ResetPosition();
    return status;
}

ULONG CMiniportWaveCyclicStream::SetNotificationFreq(ULONG, PULONG framingSize) {
    // The requested interval is ignored and 10 ms is returned. Dividing before multiplying by the
    // frame size keeps the framing to whole frames: 11025 Hz, stereo, 16-bit gives 110 frames, so
    // 440 bytes.
    const WAVEFORMATEX& format = transfer_.StreamFormat().Format;
    if (framingSize != nullptr) {
        *framingSize = format.nSamplesPerSec * kNotificationMilliseconds / 1000 * (format.wBitsPerSample / 8) *
                       format.nChannels;
    }
    return kNotificationMilliseconds;
}

NTSTATUS CMiniportWaveCyclicStream::GetPosition(PULONG position) {
    if (position == nullptr) return STATUS_INVALID_PARAMETER;
    const ULONGLONG now = Now10us();
    SpinLockScope lock(lock_);
    *position = transfer_.Position(now, running_);
    return STATUS_SUCCESS;
}

NTSTATUS CMiniportWaveCyclicStream::NormalizePhysicalPosition(PLONGLONG physicalPosition) {
    if (physicalPosition == nullptr) return STATUS_INVALID_PARAMETER;
    const WAVEFORMATEX& format = transfer_.StreamFormat().Format;
    const LONGLONG bytesPerFrame = LONGLONG{format.wBitsPerSample / 8} * format.nChannels;
    // Guards both divisions below. For 48000 Hz and 4-byte frames, position 192000 becomes 2500000
    // * 192000 / 48000 = 10000000, which is one second.
    if (bytesPerFrame == 0 || format.nSamplesPerSec == 0) return STATUS_INVALID_DEVICE_STATE;
    // Bytes to 100-nanosecond units, in this order of integer steps. The
    // product is taken in 128 bits: in 64 it would wrap after some months of
    // continuous playback.
    const __int128 scaled = static_cast<__int128>(10000000 / bytesPerFrame) * *physicalPosition;
    *physicalPosition = static_cast<LONGLONG>(scaled / format.nSamplesPerSec);
    return STATUS_SUCCESS;
}

void CMiniportWaveCyclicStream::Silence(PVOID buffer, ULONG byteCount) {
    SpinLockScope lock(lock_);
    if (!InsideBuffer(static_cast<BYTE*>(buffer), byteCount)) return;
    // Eight-bit PCM is unsigned with its midpoint at 0x80; wider samples are signed, so zero is
    // silence.
    std::memset(buffer, transfer_.StreamFormat().Format.wBitsPerSample == 8 ? 0x80 : 0, byteCount);
}

NTSTATUS CMiniportWaveCyclicStream::SetContentId(ULONG contentId, PVOID drmRights) {
    IContentForwarding* forwarding = nullptr;
    NTSTATUS status = engine_->QueryInterface(IID_IContentForwarding, reinterpret_cast<PVOID*>(&forwarding));
    // An engine that does not offer content forwarding fails the request, so the caller learns
    // that the rights were not passed on.
    if (!NT_SUCCESS(status)) return status;
    status = forwarding->ForwardContent(contentId, drmRights);
    forwarding->Release();
    return status;
}

ULONGLONG CMiniportWaveCyclicStream::Now10us() const {
    LARGE_INTEGER frequency{};
    const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    if (frequency.QuadPart <= 0) return 0;
    // Split so the scaling cannot overflow for any counter value.
    const ULONGLONG ticks = static_cast<ULONGLONG>(counter.QuadPart);
    const ULONGLONG hz = static_cast<ULONGLONG>(frequency.QuadPart);
    // Whole seconds and the remainder are scaled apart to 10-microsecond units. At 10 MHz,
    // 12345678 ticks give 100000 + 23456 = 123456.
    return ticks / hz * 100000 + ticks % hz * 100000 / hz;
}

// -- State ------------------------------------------------------------------

NTSTATUS CMiniportWaveCyclicStream::SetState(KSSTATE state) {
    if (state == state_) return STATUS_SUCCESS;
    ClientsOf clients(engine_);
    NTSTATUS status = STATUS_SUCCESS;
    switch (state) {
    case KSSTATE_STOP:
    case KSSTATE_ACQUIRE: {
        // Must precede the lock: LeaveRun calls the engine, and ForgetClient takes lock_ itself.
        if (state_ == KSSTATE_RUN) LeaveRun(clients.get());
        SpinLockScope lock(lock_);
        running_ = false;
        transfer_.ResetPosition();
        break;
    }
    case KSSTATE_PAUSE: {
        if (state_ == KSSTATE_RUN) LeaveRun(clients.get());
        SpinLockScope lock(lock_);
        running_ = false;
        // PAUSE holds the position where it is, whereas STOP and ACQUIRE reset it.
        transfer_.FreezePosition();
        break;
    }
    case KSSTATE_RUN: status = Run(clients.get()); break;
    default: return STATUS_INVALID_PARAMETER;
    }
    // A failed Run leaves state_ as it was, so a later request for RUN is tried again instead of
    // being taken as already done.
    if (NT_SUCCESS(status)) state_ = state;
    return status;
}

NTSTATUS CMiniportWaveCyclicStream::Run(IEngineClients* clients) {
    if (transfer_.Buffer() == nullptr) return STATUS_UNSUCCESSFUL;
    if (clients == nullptr) return STATUS_UNSUCCESSFUL;
    {
        SpinLockScope lock(lock_);
        transfer_.ResetStreamRate();
    }
    const WAVEFORMATEXTENSIBLE format = transfer_.StreamFormat();
    EngineClient* client = nullptr;
    NTSTATUS status = clients->OpenClient(kClientPriority, &format, kAskedMillisecondsPerRequest,
                                          kAskedRequestsInFlight, &DataCallback, this, &client);
    if (!NT_SUCCESS(status)) return status;
    {
        // DataCallback drops records while client_ is null, so the client has to be published
        // before Start can produce any.
        SpinLockScope lock(lock_);
        client_ = client;
        clientKey_ = client->key;
    }
    ULONG milliseconds = 0;
    ULONG frame = 0;
    status = clients->PrepareClient(clientKey_, &milliseconds, &frame);
    if (NT_SUCCESS(status)) {
        // The position moves from the engine's first record on, which may
        // come before Start returns: a service then must see it move, or the
        // part of the buffer played meanwhile would stay unrefilled.
        const ULONGLONG now = Now10us();
        SpinLockScope lock(lock_);
        transfer_.MarkCompletion(now);
        running_ = true;
    }
    if (NT_SUCCESS(status)) status = clients->Start(clientKey_, frame + 2, &milliseconds, nullptr);
    // Reached when either PrepareClient or Start fails. running_ is cleared first, then the client
    // is released and closed, leaving nothing for a later LeaveRun to undo.
    if (!NT_SUCCESS(status)) {
        {
            SpinLockScope lock(lock_);
            running_ = false;
        }
        clients->ReleaseClient(clientKey_);
        ForgetClient(clients);
        return status;
    }
    const ULONGLONG now = Now10us();
    SpinLockScope lock(lock_);
    transfer_.MarkCompletion(now);
    return STATUS_SUCCESS;
}

void CMiniportWaveCyclicStream::LeaveRun(IEngineClients* clients) {
    // The calls below use clientKey_, so ForgetClient, which clears it, has to come last.
    if (clients == nullptr || client_ == nullptr) return;
    clients->Stop(clientKey_, nullptr);
    clients->ReleaseClient(clientKey_);
    ForgetClient(clients);
}

void CMiniportWaveCyclicStream::ForgetClient(IEngineClients* clients) {
    // The key is saved because the fields are cleared before CloseClient. A callback arriving
    // during the close then finds client_ null and does not read the record being closed.
    const PVOID key = clientKey_;
    {
        SpinLockScope lock(lock_);
        client_ = nullptr;
        clientKey_ = nullptr;
    }
    if (clients != nullptr && key != nullptr) clients->CloseClient(key);
}

void CMiniportWaveCyclicStream::DataCallback(PVOID context, PVOID argument1, PVOID) {
    auto* stream = static_cast<CMiniportWaveCyclicStream*>(context);
    const auto* record = static_cast<const CyclicControlRecord*>(argument1);
    if (stream == nullptr || record == nullptr) return;
    // Decided under lock_ but acted on after its release, because the port's service may come back
    // into methods such as GetPosition that take the same lock.
    bool notify = false;
    {
        SpinLockScope lock(stream->lock_);
        if (stream->client_ == nullptr) return;
        // The engine holds its data-path lock around this call, the one under
        // which it changes the client record's active flag and format
        // (engine_client.h): read them here, never outside a callback.
        notify = stream->transfer_.OnRecord(*record, stream->clientKey_, stream->client_->active != 0);
        // Only a Done record that OnRecord answered with true sets a new completion time; other
        // records leave it alone.
        if (notify && record->type == static_cast<ULONG>(CyclicRecordType::Done))
            stream->transfer_.MarkCompletion(stream->Now10us());
    }
    if (notify && stream->miniport_->Port() != nullptr) stream->miniport_->Port()->Notify(stream->serviceGroup_);
}
