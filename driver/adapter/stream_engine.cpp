#include "driver/adapter/stream_engine.h"

#include <array>
#include <cstring>

#include "driver/adapter/default_bodies.h"
#include "driver/adapter/list_element.h"
#include "driver/adapter/named_callback.h"
#include "driver/adapter/pool_tags.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/system_time.h"

namespace {

constexpr ULONG kChannelBytes = CStreamEngine::kChunkFrames * sizeof(float);
constexpr ULONG kScratchBytes = CStreamEngine::kChunkFrames * CStreamEngine::kMaxChannels * sizeof(float);
static_assert(kChannelBytes == 2048 && kScratchBytes == 16384);

CPtrList* NewList() { return new (NonPagedPool, pool_tags::kStreamEngine) CPtrList; }

}  // namespace

CStreamEngine::CStreamEngine(PUNKNOWN outerUnknown, ULONG engineNumber)
    : CUnknown(outerUnknown), engineNumber_(engineNumber) {
    KeInitializeSpinLock(&lock_);
}

NTSTATUS CStreamEngine::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    return AnswerFromTable(iid, object,
                           {{&IID_IUnknown, static_cast<IStreamEngine*>(this)},
                            {&IID_IStreamEngine, static_cast<IStreamEngine*>(this)},
                            {&IID_IEngineFormatList, static_cast<IEngineFormatList*>(this)}});
}

NTSTATUS CStreamEngine::Init(ULONG direction) {
    PAGED_CODE();
    direction_ = direction;
    KeInitializeSpinLock(&lock_);
    NTSTATUS status = CreateListsAndName();
    // The name buffer holds the callback name until the engine is named.
    if (NT_SUCCESS(status))
        status = CreateNamedCallbackObject(name_, kNameBytes, u"\\Callback\\StreamEngineAddr%p",
                                           static_cast<PVOID>(this), &callbackObject_);
    if (!NT_SUCCESS(status)) DropInitState();
    return status;
}

NTSTATUS CStreamEngine::CreateListsAndName() {
    for (CPtrList** list : AllLists()) {
        *list = NewList();
        if (*list == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    }
    name_ = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, kNameBytes, pool_tags::kStreamEngine));
    if (name_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    std::memset(name_, 0, kNameBytes);
    return STATUS_SUCCESS;
}

// After a failed Init nothing is listed yet: only the heads and the name go.
void CStreamEngine::DropInitState() {
    for (CPtrList** list : AllLists()) {
        delete *list;
        *list = nullptr;
    }
    if (name_ != nullptr) ExFreePoolWithTag(name_, pool_tags::kStreamEngine);
    name_ = nullptr;
}

std::array<CPtrList**, 9> CStreamEngine::AllLists() {
    return {&units_, &entities_, &formats_, &stereoFormats_, &openClients_,
            &preparedClients_, &runningClients_, &preProcessors_, &postProcessors_};
}

CStreamEngine::~CStreamEngine() {
    PAGED_CODE();
    // Clients leave before the engine goes; only then may units, buffers and
    // formats that a running chain uses be freed.
    WaitForClientsToLeave();
    ReleaseSubdeviceState();
    ReleaseEachAndDelete(units_);
    FreeBuffers();
    ReleaseEachAndDelete(entities_);
    FreeFormats(formats_);
    FreeFormats(stereoFormats_);
    for (CPtrList** clients : {&openClients_, &preparedClients_, &runningClients_}) {
        delete *clients;  // frees the nodes; the records belong to the clients
        *clients = nullptr;
    }
    ReleaseEachAndDelete(preProcessors_);
    ReleaseEachAndDelete(postProcessors_);
    if (name_ != nullptr) ExFreePoolWithTag(name_, pool_tags::kStreamEngine);
    DropNamedCallbackObject(&callbackObject_);
}

void CStreamEngine::WaitForClientsToLeave() {
    auto listed = [](const CPtrList* list) { return list == nullptr ? 0 : list->GetCount(); };
    for (ULONG poll = 0; poll < kDestroyPolls; ++poll) {
        if (listed(openClients_) + listed(preparedClients_) + listed(runningClients_) == 0) return;
        LARGE_INTEGER interval;
        interval.QuadPart = -static_cast<LONGLONG>(kDestroyPollMilliseconds) * 10'000;
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
    }
    if (listed(openClients_) + listed(preparedClients_) + listed(runningClients_) == 0) return;
    ReportClientsLeft();
}

// The records stay their clients'; only the list nodes go with the engine.
void CStreamEngine::ReportClientsLeft() {
    const struct {
        const char* role;
        CPtrList* list;
    } lists[] = {{"open", openClients_}, {"prepared", preparedClients_}, {"running", runningClients_}};
    KIRQL oldIrql;
    KeAcquireSpinLock(&lock_, &oldIrql);
    for (const auto& entry : lists) {
        if (entry.list == nullptr) continue;
        POSITION position = entry.list->GetHeadPosition();
        PVOID data = nullptr;
        while (entry.list->GetNext(&position, &data)) {
            const auto* client = static_cast<const EngineClient*>(data);
            DbgPrint("CStreamEngine %lu: %s client %p (priority %lu) still listed after %lu ms\n", engineNumber_,
                     entry.role, client->key, client->priority, kDestroyPolls * kDestroyPollMilliseconds);
        }
    }
    KeReleaseSpinLock(&lock_, oldIrql);
}

void CStreamEngine::FreeFormats(CPtrList*& list) {
    if (list == nullptr) return;
    PVOID data = nullptr;
    while (list->RemoveHead(&data)) ExFreePoolWithTag(data, pool_tags::kStreamEngine);
    delete list;
    list = nullptr;
}

NTSTATUS CStreamEngine::AllocateBuffers() {
    PAGED_CODE();
    if (scratch_ == nullptr)
        scratch_ = static_cast<float*>(ExAllocatePoolWithTag(NonPagedPool, kScratchBytes, pool_tags::kStreamEngine));
    if (channels_ == nullptr) {
        channels_ = static_cast<float**>(
            ExAllocatePoolWithTag(NonPagedPool, kMaxChannels * sizeof(float*), pool_tags::kStreamEngine));
        if (channels_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
        std::memset(channels_, 0, kMaxChannels * sizeof(float*));
    }
    bool complete = true;
    for (ULONG c = 0; c < kMaxChannels; ++c) {
        if (channels_[c] == nullptr)
            channels_[c] =
                static_cast<float*>(ExAllocatePoolWithTag(NonPagedPool, kChannelBytes, pool_tags::kStreamEngine));
        complete = complete && channels_[c] != nullptr;
    }
    return complete ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

void CStreamEngine::FreeBuffers() {
    if (scratch_ != nullptr) ExFreePoolWithTag(scratch_, pool_tags::kStreamEngine);
    scratch_ = nullptr;
    if (channels_ == nullptr) return;
    for (ULONG c = 0; c < kMaxChannels; ++c)
        if (channels_[c] != nullptr) ExFreePoolWithTag(channels_[c], pool_tags::kStreamEngine);
    ExFreePoolWithTag(channels_, pool_tags::kStreamEngine);
    channels_ = nullptr;
}

NTSTATUS CStreamEngine::AddUnit(IAudioUnit* unit) {
    if (unit == nullptr) return STATUS_INVALID_PARAMETER;
    if (units_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    unit->AddRef();
    if (units_->AddTail(unit) == nullptr) {
        unit->Release();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CStreamEngine::SetUnitFormats(const WAVEFORMATEXTENSIBLE* format) {
    POSITION position = units_ != nullptr ? units_->GetHeadPosition() : nullptr;
    PVOID unit = nullptr;
    while (units_ != nullptr && units_->GetNext(&position, &unit)) {
        const NTSTATUS status = static_cast<IAudioUnit*>(unit)->SetFormat(format);
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CStreamEngine::ResetUnits() {
    POSITION position = units_ != nullptr ? units_->GetHeadPosition() : nullptr;
    PVOID unit = nullptr;
    while (units_ != nullptr && units_->GetNext(&position, &unit)) {
        const NTSTATUS status = static_cast<IAudioUnit*>(unit)->Reset();
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CStreamEngine::AddEntity(IAudioNode* entity) {
    PAGED_CODE();
    if (entity == nullptr) return STATUS_INVALID_PARAMETER;
    if (entities_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    const ULONG id = entity->GetId();
    POSITION position = entities_->GetHeadPosition();
    PVOID listed = nullptr;
    while (entities_->GetNext(&position, &listed))
        if (static_cast<IAudioNode*>(listed)->GetId() == id) return STATUS_SUCCESS;
    entity->AddRef();
    if (entities_->AddTail(entity) == nullptr) {
        entity->Release();
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // An entity that processes audio also runs in the chain; the list keeps
    // its own reference, so the query's is given back.
    IAudioUnit* unit = nullptr;
    if (NT_SUCCESS(entity->QueryInterface(IID_IAudioUnit, reinterpret_cast<PVOID*>(&unit))) && unit != nullptr) {
        AddUnit(unit);
        unit->Release();
    }
    return STATUS_SUCCESS;
}

ULONG CStreamEngine::GetDirection() { return direction_; }

ULONG CStreamEngine::GetEntityCount() { return ListCount(entities_); }

NTSTATUS CStreamEngine::GetEntity(ULONG index, IAudioNode** entity) { return ListElement(entities_, index, entity); }

ULONG CStreamEngine::GetUnitCount() { return ListCount(units_); }

NTSTATUS CStreamEngine::GetUnit(ULONG index, IAudioUnit** unit) { return ListElement(units_, index, unit); }

NTSTATUS CStreamEngine::RegisterCallback(PCALLBACK_FUNCTION routine, PVOID context, PVOID* registration) {
    return RegisterOnCallbackObject(callbackObject_, routine, context, registration);
}

NTSTATUS CStreamEngine::UnregisterCallback(PVOID registration) {
    ExUnregisterCallback(registration);
    return STATUS_SUCCESS;
}

NTSTATUS CStreamEngine::Reserved() { return ReturnZero(); }

