#include "tests/fakes/fake_engine.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "driver/adapter/pool_tags.h"
#include "driver/adapter/spin_lock_scope.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/system_time.h"

namespace fakes {

FakeEngine::FakeEngine(PUNKNOWN outerUnknown, ULONG engineNumber) : CStreamEngine(outerUnknown, engineNumber) {
    KeInitializeSpinLock(&publishLock_);
    KeInitializeTimerEx(&timer_, SynchronizationTimer);
    KeInitializeDpc(&tickDpc_, &TickDpc, this);
}

FakeEngine::~FakeEngine() { StopTicking(); }

FakeEngine* FakeEngine::Make(ULONG direction, const std::vector<WAVEFORMATEXTENSIBLE>& formats) {
    auto* engine = new (NonPagedPool, pool_tags::kStreamEngine) FakeEngine(nullptr, 0);
    if (engine == nullptr) return nullptr;
    engine->AddRef();
    NTSTATUS status = engine->Init(direction);
    if (NT_SUCCESS(status)) status = engine->SetName(u"SPKOut00");
    for (const WAVEFORMATEXTENSIBLE& format : formats)
        if (NT_SUCCESS(status)) status = engine->AddFormat(&format);
    if (NT_SUCCESS(status)) return engine;
    engine->Release();
    return nullptr;
}

NTSTATUS FakeEngine::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (IsEqualGUID(iid, IID_IEngineClients)) return AnswerInterface(static_cast<IEngineClients*>(this), object);
    return CStreamEngine::NonDelegatingQueryInterface(iid, object);
}

FakeEngine::Slot* FakeEngine::FindSlot(PVOID key) {
    for (Slot& slot : slots_) {
        if (slot.client != nullptr && slot.client->key == key) return &slot;
    }
    return nullptr;
}

NTSTATUS FakeEngine::OpenClient(ULONG priority, const WAVEFORMATEXTENSIBLE* format, ULONG milliseconds,
                                ULONG inFlight, PCALLBACK_FUNCTION routine, PVOID context, EngineClient** client) {
    if (format == nullptr || client == nullptr) return STATUS_INVALID_PARAMETER;
    WAVEFORMATEXTENSIBLE request = *format;
    if (NTSTATUS status = FindFormat(&request.Format); !NT_SUCCESS(status)) return status;
    auto* record = static_cast<EngineClient*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(EngineClient), kFakeEngineClientTag));
    if (record == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(record, 0, sizeof(*record));
    record->priority = priority;
    record->millisecondsPerRequest = milliseconds;
    record->requestsInFlight = inFlight;
    record->format = *format;
    record->direction = GetDirection();
    NTSTATUS status = RegisterCallback(routine, context, &record->key);
    if (NT_SUCCESS(status)) status = AppendOpenClient(record);
    bool placed = false;
    if (NT_SUCCESS(status)) {
        SpinLockScope lock(publishLock_);
        for (Slot& slot : slots_) {
            if (slot.client != nullptr) continue;
            slot = {record, routine, context};
            placed = true;
            break;
        }
    }
    if (!placed) {
        if (NT_SUCCESS(status)) RemoveOpenClient(record->key);
        if (record->key != nullptr) UnregisterCallback(record->key);
        ExFreePoolWithTag(record, kFakeEngineClientTag);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *client = record;
    return STATUS_SUCCESS;
}

NTSTATUS FakeEngine::CloseClient(PVOID key) {
    EngineClient* record = RemoveOpenClient(key);
    if (record == nullptr && FindPreparedClient(key) == nullptr) {
        // A release that found no room in the open list (an allocation
        // refused) left the record in its slot alone.
        SpinLockScope lock(publishLock_);
        if (Slot* slot = FindSlot(key)) record = slot->client;
    }
    if (record == nullptr) return STATUS_UNSUCCESSFUL;
    {
        SpinLockScope lock(publishLock_);
        if (Slot* slot = FindSlot(key)) *slot = {};
    }
    UnregisterCallback(record->key);
    ExFreePoolWithTag(record, kFakeEngineClientTag);
    return STATUS_SUCCESS;
}

NTSTATUS FakeEngine::PrepareClient(PVOID key, PULONG milliseconds, PULONG frame) {
    if (!NT_SUCCESS(prepareResult)) return prepareResult;
    EngineClient* record = FindOpenClient(key);
    if (record == nullptr) return STATUS_INVALID_PARAMETER;
    if (NTSTATUS status = InsertPreparedClient(record); !NT_SUCCESS(status)) return status;
    RemoveOpenClient(key);
    if (milliseconds != nullptr) *milliseconds = millisecondsPerRequest;
    if (frame != nullptr) *frame = currentFrame;
    return STATUS_SUCCESS;
}

NTSTATUS FakeEngine::ReleaseClient(PVOID key) {
    EngineClient* record = RemovePreparedClient(key);
    if (record == nullptr) return STATUS_INVALID_PARAMETER;
    return AppendOpenClient(record);
}

ULONG FakeEngine::RequestBytes() const {
    if (served_ == nullptr) return 0;
    const WAVEFORMATEX& format = served_->format.Format;
    const ULONG block = format.nBlockAlign != 0 ? format.nBlockAlign : 1;
    const ULONG bytes = format.nAvgBytesPerSec / 1000 * millisecondsPerRequest;
    return bytes - bytes % block;
}

void FakeEngine::Serve(EngineClient* top, bool announce, EngineClient* leaving) {
    {
        SpinLockScope lock(publishLock_);
        // In the same hold as the change of served client: a tick between
        // the two would deliver a done and a fill to a client that no
        // longer counts them, and its reads and position would part.
        if (leaving != nullptr) leaving->active = FALSE;
        const bool changed = top != served_;
        served_ = top;
        if (top != nullptr) m_CurrentWaveFormat = top->format;
        if (top != nullptr && (changed || announce)) PublishFormatChangeLocked(changed);
        // Reopened for another client, the engine's pipeline starts anew.
        if (changed || top == nullptr) renderInFlight_ = 0;
        if (pacing_ == Pacing::VirtualClock && top != nullptr && GetDirection() == kEngineDirectionRender) {
            for (; renderInFlight_ < requestsInFlight; ++renderInFlight_)
                PublishBytesLocked(CyclicRecordType::Fill, RequestBytes());
        }
    }
    FollowServedClient();
}

NTSTATUS FakeEngine::Start(PVOID key, ULONG frame, PULONG milliseconds, IStreamProcessor*) {
    if (!NT_SUCCESS(startResult)) return startResult;
    EngineClient* record = FindPreparedClient(key);
    if (record == nullptr) return STATUS_INVALID_PARAMETER;
    if (NTSTATUS status = InsertRunningClient(record); !NT_SUCCESS(status)) return status;
    static std::atomic<ULONGLONG> starts{0};
    startFrame = frame;
    startSequence = ++starts;
    SetActive(*record, TRUE);
    Serve(GetFirstRunningClient(), true);
    if (milliseconds != nullptr) *milliseconds = millisecondsPerRequest;
    return STATUS_SUCCESS;
}

NTSTATUS FakeEngine::Stop(PVOID key, IStreamProcessor*) {
    EngineClient* record = RemoveRunningClient(key);
    if (record == nullptr) return STATUS_INVALID_PARAMETER;
    Serve(GetFirstRunningClient(), false, record);
    return STATUS_SUCCESS;
}

// The record's changing fields are written under the data-path lock, which
// the clients' callbacks run under (see engine_client.h).
void FakeEngine::SetActive(EngineClient& record, BOOLEAN active) {
    SpinLockScope lock(publishLock_);
    record.active = active;
}

std::vector<BYTE> FakeEngine::SinkNow() {
    SpinLockScope lock(publishLock_);
    return sink;
}

size_t FakeEngine::SinkBytesNow() {
    SpinLockScope lock(publishLock_);
    return sink.size();
}

size_t FakeEngine::RecordsNow() {
    SpinLockScope lock(publishLock_);
    return notifiedTypes.size();
}

ULONGLONG FakeEngine::DoneBytesNow() {
    SpinLockScope lock(publishLock_);
    return doneBytes;
}

void FakeEngine::ForgetPublished() {
    // The engine lives in pool pages, which the leak checker does not scan:
    // what its vectors hold would count as lost, so they give it back whole.
    std::vector<BYTE> sinkGone, fillGone, captureGone;
    std::vector<ULONG> typesGone;
    {
        SpinLockScope lock(publishLock_);
        sink.swap(sinkGone);
        fillScratch.swap(fillGone);
        captureScratch.swap(captureGone);
        notifiedTypes.swap(typesGone);
    }
}

// -- Records ------------------------------------------------------------------

void FakeEngine::PublishLocked(CyclicControlRecord& record) {
    notifiedTypes.push_back(record.type);
    // The data path allocates nothing: any pool allocation of a client's
    // routine fails loudly.
    kernel::ForbidPoolAllocations noPool;
    for (const Slot& slot : slots_) {
        if (slot.client != nullptr && slot.routine != nullptr) slot.routine(slot.context, &record, nullptr);
    }
}

void FakeEngine::PublishFormatChangeLocked(bool changed) {
    if (served_ == nullptr) return;
    CyclicControlRecord record{};
    record.client = served_;
    record.type = static_cast<ULONG>(CyclicRecordType::FormatChange);
    record.formatChange.millisecondsPerRequest = millisecondsPerRequest | (changed ? kCyclicFormatChanged : 0);
    record.formatChange.requestsInFlight = requestsInFlight;
    PublishLocked(record);
}

// A done, fill or captured record of `bytes` for the served client.
void FakeEngine::PublishBytesLocked(CyclicRecordType type, ULONG bytes) {
    if (served_ == nullptr) return;
    CyclicControlRecord record{};
    record.client = served_;
    record.type = static_cast<ULONG>(type);
    if (type == CyclicRecordType::Done) {
        record.doneBytes = bytes;
        doneBytes += bytes;
    } else {
        std::vector<BYTE>& scratch = type == CyclicRecordType::Fill ? fillScratch : captureScratch;
        if (scratch.size() < bytes) scratch.resize(bytes);
        if (type == CyclicRecordType::Fill) {
            std::fill_n(scratch.begin(), bytes, BYTE{0});
        } else {
            for (ULONG i = 0; i < bytes; ++i) scratch[i] = nextRampByte++;
        }
        record.buffer = scratch.data();
        record.bytes = bytes;
    }
    PublishLocked(record);
    if (type == CyclicRecordType::Fill) sink.insert(sink.end(), fillScratch.begin(), fillScratch.begin() + bytes);
}

void FakeEngine::PublishRecord(CyclicControlRecord& record) {
    SpinLockScope lock(publishLock_);
    PublishLocked(record);
}

void FakeEngine::PublishFormatChange(bool changed) {
    SpinLockScope lock(publishLock_);
    PublishFormatChangeLocked(changed);
}

void FakeEngine::PublishBytes(CyclicRecordType type, ULONG bytes) {
    SpinLockScope lock(publishLock_);
    PublishBytesLocked(type, bytes);
}

// -- The clock ----------------------------------------------------------------

namespace {
constexpr ULONG kTimerResolution100ns = 10'000;
}  // namespace

void FakeEngine::FollowServedClient() {
    const bool serving = served_ != nullptr;
    if (pacing_ != Pacing::VirtualClock || serving == ticking_) return;
    if (!serving) {
        StopTicking();
        return;
    }
    // Each tick tells from the time it runs how many periods have passed
    // since the last one served.
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    const LONGLONG period = static_cast<LONGLONG>(millisecondsPerRequest) * 10000;  // 100 ns
    {
        SpinLockScope lock(publishLock_);
        lastTickDue_ = now.QuadPart;
    }
    LARGE_INTEGER due;
    due.QuadPart = now.QuadPart + period;
    // The device object asks for 1 ms timers while it streams; a request
    // period under the default 15.6 ms resolution needs them too.
    ExSetTimerResolution(kTimerResolution100ns, TRUE);
    KeSetTimerEx(&timer_, due, static_cast<LONG>(millisecondsPerRequest), &tickDpc_);
    ticking_ = true;
}

void FakeEngine::StopTicking() {
    if (!ticking_) return;
    KeCancelTimer(&timer_);
    // A tick the timer queued before it was cancelled still runs: wait for it.
    KeFlushQueuedDpcs();
    ExSetTimerResolution(kTimerResolution100ns, FALSE);
    ticking_ = false;
}

VOID FakeEngine::TickDpc(KDPC*, PVOID context, PVOID, PVOID) { static_cast<FakeEngine*>(context)->Tick(); }

// A late timer may fold several expiries into one DPC, as on Windows, and
// that DPC carries the first of them: the periods are counted up to the
// time it runs, not to that expiry. Counted to the expiry, the periods
// folded after it stay owed, and the next expiry, due right behind the late
// one, served them at once: a device that completed in a millisecond twice
// the requests it had in flight, a burst of half a buffer's position.
// The device has gone on meanwhile, but it took data only for the requests
// the engine had in flight: the periods past those found none (an underrun
// the sink never sees) and read nothing of the clients' buffers. Serving
// every period would read the cyclic buffer further ahead than its port
// could have refilled it, a lap of stale audio after a DPC late by a
// buffer's length.
void FakeEngine::Tick() {
    SpinLockScope lock(publishLock_);
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    const LONGLONG period = static_cast<LONGLONG>(millisecondsPerRequest) * 10000;
    if (period <= 0 || now.QuadPart <= lastTickDue_) return;
    const LONGLONG periods = (now.QuadPart - lastTickDue_) / period;
    lastTickDue_ += periods * period;
    const LONGLONG served = std::min<LONGLONG>(periods, std::max<ULONG>(requestsInFlight, 1));
    for (LONGLONG i = 0; i < served; ++i) TickOnceLocked();
}

void FakeEngine::TickOnceLocked() {
    const ULONG bytes = RequestBytes();
    if (bytes == 0) return;
    if (GetDirection() == kEngineDirectionRender) {
        if (renderInFlight_ != 0) {
            PublishBytesLocked(CyclicRecordType::Done, bytes);
            --renderInFlight_;
        }
        PublishBytesLocked(CyclicRecordType::Fill, bytes);
        ++renderInFlight_;
    } else {
        PublishBytesLocked(CyclicRecordType::Captured, bytes);
        PublishBytesLocked(CyclicRecordType::Done, bytes);
    }
}

}  // namespace fakes
