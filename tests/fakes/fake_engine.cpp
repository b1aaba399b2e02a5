#include "tests/fakes/fake_engine.h"

#include <cstring>

#include "driver/adapter/pool_tags.h"
#include "platform/kernel/irql.h"

namespace fakes {

namespace {

// Delivers at DISPATCH_LEVEL, as the engine's completion path does.
class AtDispatch {
public:
    AtDispatch() { KeRaiseIrql(DISPATCH_LEVEL, &old_); }
    ~AtDispatch() { KeLowerIrql(old_); }
    AtDispatch(const AtDispatch&) = delete;
    AtDispatch& operator=(const AtDispatch&) = delete;

private:
    KIRQL old_ = PASSIVE_LEVEL;
};

}  // namespace

FakeEngine* FakeEngine::Make(ULONG direction, const std::vector<WAVEFORMATEXTENSIBLE>& formats) {
    auto* engine = new (NonPagedPool, pool_tags::kStreamEngine) FakeEngine(nullptr, 0);
    engine->AddRef();
    engine->Init(direction);
    engine->SetName(u"SPKOut00");
    for (const WAVEFORMATEXTENSIBLE& format : formats) engine->AddFormat(&format);
    return engine;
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
    Slot* free = nullptr;
    for (Slot& slot : slots_) {
        if (slot.client == nullptr) free = &slot;
    }
    if (free == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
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
    if (!NT_SUCCESS(status)) {
        if (record->key != nullptr) UnregisterCallback(record->key);
        ExFreePoolWithTag(record, kFakeEngineClientTag);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *free = {record, routine, context};
    *client = record;
    return STATUS_SUCCESS;
}

NTSTATUS FakeEngine::CloseClient(PVOID key) {
    EngineClient* record = RemoveOpenClient(key);
    if (record == nullptr) return STATUS_UNSUCCESSFUL;
    if (Slot* slot = FindSlot(key)) *slot = {};
    UnregisterCallback(record->key);
    ExFreePoolWithTag(record, kFakeEngineClientTag);
    return STATUS_SUCCESS;
}

NTSTATUS FakeEngine::PrepareClient(PVOID key, PULONG milliseconds, PULONG currentFrame) {
    if (!NT_SUCCESS(prepareResult)) return prepareResult;
    EngineClient* record = FindOpenClient(key);
    if (record == nullptr) return STATUS_INVALID_PARAMETER;
    if (NTSTATUS status = InsertPreparedClient(record); !NT_SUCCESS(status)) return status;
    RemoveOpenClient(key);
    if (milliseconds != nullptr) *milliseconds = millisecondsPerRequest;
    if (currentFrame != nullptr) *currentFrame = 0;
    return STATUS_SUCCESS;
}

NTSTATUS FakeEngine::ReleaseClient(PVOID key) {
    EngineClient* record = RemovePreparedClient(key);
    if (record == nullptr) return STATUS_INVALID_PARAMETER;
    return AppendOpenClient(record);
}

void FakeEngine::Serve(EngineClient* top, bool announce) {
    const bool changed = top != served_;
    served_ = top;
    if (top != nullptr) m_CurrentWaveFormat = top->format;
    if (top != nullptr && (changed || announce)) PublishFormatChange(changed);
}

NTSTATUS FakeEngine::Start(PVOID key, ULONG, PULONG milliseconds, IStreamProcessor*) {
    if (!NT_SUCCESS(startResult)) return startResult;
    EngineClient* record = FindPreparedClient(key);
    if (record == nullptr) return STATUS_INVALID_PARAMETER;
    if (NTSTATUS status = InsertRunningClient(record); !NT_SUCCESS(status)) return status;
    record->active = TRUE;
    Serve(GetFirstRunningClient(), true);
    if (milliseconds != nullptr) *milliseconds = millisecondsPerRequest;
    return STATUS_SUCCESS;
}

NTSTATUS FakeEngine::Stop(PVOID key, IStreamProcessor*) {
    EngineClient* record = RemoveRunningClient(key);
    if (record == nullptr) return STATUS_INVALID_PARAMETER;
    record->active = FALSE;
    EngineClient* top = GetFirstRunningClient();
    if (top == nullptr) {
        served_ = nullptr;
    } else {
        Serve(top, false);
    }
    return STATUS_SUCCESS;
}

void FakeEngine::PublishRecord(CyclicControlRecord& record) {
    notifiedTypes.push_back(record.type);
    AtDispatch dispatch;
    for (const Slot& slot : slots_) {
        if (slot.client != nullptr && slot.routine != nullptr) slot.routine(slot.context, &record, nullptr);
    }
}

void FakeEngine::PublishFormatChange(bool changed) {
    if (served_ == nullptr) return;
    CyclicControlRecord record{};
    record.client = served_;
    record.type = static_cast<ULONG>(CyclicRecordType::FormatChange);
    record.formatChange.millisecondsPerRequest = millisecondsPerRequest | (changed ? kCyclicFormatChanged : 0);
    record.formatChange.requestsInFlight = requestsInFlight;
    PublishRecord(record);
}

void FakeEngine::PublishFill(ULONG bytes) {
    if (served_ == nullptr) return;
    if (fillScratch.size() < bytes) fillScratch.resize(bytes);
    std::memset(fillScratch.data(), 0, bytes);
    CyclicControlRecord record{};
    record.client = served_;
    record.type = static_cast<ULONG>(CyclicRecordType::Fill);
    record.buffer = fillScratch.data();
    record.bytes = bytes;
    PublishRecord(record);
    sink.insert(sink.end(), fillScratch.begin(), fillScratch.begin() + bytes);
}

void FakeEngine::PublishDone(ULONG bytes) {
    if (served_ == nullptr) return;
    CyclicControlRecord record{};
    record.client = served_;
    record.type = static_cast<ULONG>(CyclicRecordType::Done);
    record.doneBytes = bytes;
    PublishRecord(record);
}

void FakeEngine::PublishCaptured(ULONG bytes) {
    if (served_ == nullptr) return;
    if (captureScratch.size() < bytes) captureScratch.resize(bytes);
    for (ULONG i = 0; i < bytes; ++i) captureScratch[i] = nextRampByte++;
    CyclicControlRecord record{};
    record.client = served_;
    record.type = static_cast<ULONG>(CyclicRecordType::Captured);
    record.buffer = captureScratch.data();
    record.bytes = bytes;
    PublishRecord(record);
}

}  // namespace fakes
