// The engine's client lists (open, prepared, running) and processor lists.
// Every operation holds the engine spin lock, so it runs at up to
// DISPATCH_LEVEL and only links and unlinks: the records belong to the
// clients, the processors are counted.
#include "driver/adapter/spin_lock_scope.h"
#include "driver/adapter/stream_engine.h"

namespace {

// The node whose data satisfies `match`, or null.
template <typename Match>
POSITION FindNode(const CPtrList* list, Match match) {
    // Takes no lock itself, so callers must already hold it. A null list reads as an empty one,
    // which spares most callers a check of their own.
    if (list == nullptr) return nullptr;
    for (POSITION node = list->GetHeadPosition(); node != nullptr; node = node->next)
        if (match(node->data)) return node;
    return nullptr;
}

// Only for the client lists: the cast would misread a processor list, whose nodes hold
// IStreamProcessor pointers.
auto HasKey(PVOID key) {
    return [key](PVOID data) { return static_cast<const EngineClient*>(data)->key == key; };
}

}  // namespace

// The lock covers the search alone. The record returned stays linked and is usable only as long as
// the client that owns it keeps it alive.
EngineClient* CStreamEngine::FindClient(CPtrList* list, PVOID key) {
    SpinLockScope guard(lock_);
    const POSITION node = FindNode(list, HasKey(key));
    return node == nullptr ? nullptr : static_cast<EngineClient*>(node->data);
}

EngineClient* CStreamEngine::RemoveClient(CPtrList* list, PVOID key) {
    SpinLockScope guard(lock_);
    const POSITION node = FindNode(list, HasKey(key));
    // Also the way out for a null list, so RemoveAt below is never reached through one.
    if (node == nullptr) return nullptr;
    auto* client = static_cast<EngineClient*>(node->data);
    list->RemoveAt(node);
    return client;
}

EngineClient* CStreamEngine::FirstClient(CPtrList* list) {
    SpinLockScope guard(lock_);
    if (list == nullptr || list->IsEmpty()) return nullptr;
    return static_cast<EngineClient*>(list->GetHeadPosition()->data);
}

// Descending by priority; a newcomer goes in front of the first record whose
// priority is smaller or equal, so among equals the latest comes first.
NTSTATUS CStreamEngine::InsertClientByPriority(CPtrList* list, EngineClient* client) {
    if (client == nullptr) return STATUS_INVALID_PARAMETER;
    SpinLockScope guard(lock_);
    if (list == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    // The scan relies on the list being sorted already, so a record's priority must not change
    // while it is linked. With priorities 5, 3, 1, a new 3 stops at the old 3 and gives 5, new 3,
    // old 3, 1.
    const POSITION before = FindNode(list, [client](PVOID data) {
        return static_cast<const EngineClient*>(data)->priority <= client->priority;
    });
    // No record is smaller or equal: the list is empty or every priority in it is higher, so the
    // tail keeps the order. A new 0 behind 5, 3, 1 lands here.
    if (before == nullptr) return list->AddTail(client) != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    if (list->InsertBefore(before, client) != nullptr) return STATUS_SUCCESS;
    const bool equalMet = static_cast<const EngineClient*>(before->data)->priority == client->priority;
    return equalMet ? STATUS_INVALID_PARAMETER : STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS CStreamEngine::AppendOpenClient(EngineClient* client) {
    if (client == nullptr) return STATUS_INVALID_PARAMETER;
    SpinLockScope guard(lock_);
    if (openClients_ == nullptr || openClients_->AddTail(client) == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    return STATUS_SUCCESS;
}

// These wrappers leave the locking to the helpers. Taking the spin lock here as well would
// deadlock, since it is not recursive.
EngineClient* CStreamEngine::FindOpenClient(PVOID key) { return FindClient(openClients_, key); }
EngineClient* CStreamEngine::FindPreparedClient(PVOID key) { return FindClient(preparedClients_, key); }
EngineClient* CStreamEngine::RemoveOpenClient(PVOID key) { return RemoveClient(openClients_, key); }
EngineClient* CStreamEngine::RemovePreparedClient(PVOID key) { return RemoveClient(preparedClients_, key); }
EngineClient* CStreamEngine::RemoveRunningClient(PVOID key) { return RemoveClient(runningClients_, key); }
NTSTATUS CStreamEngine::InsertPreparedClient(EngineClient* client) {
    return InsertClientByPriority(preparedClients_, client);
}
NTSTATUS CStreamEngine::InsertRunningClient(EngineClient* client) {
    return InsertClientByPriority(runningClients_, client);
}
// The head of a list kept by priority is the highest one, and the latest inserted among equals. It
// is read, not removed.
EngineClient* CStreamEngine::GetFirstPreparedClient() { return FirstClient(preparedClients_); }
EngineClient* CStreamEngine::GetFirstRunningClient() { return FirstClient(runningClients_); }

NTSTATUS CStreamEngine::AddProcessor(CPtrList* list, IStreamProcessor* processor) {
    if (processor == nullptr) return STATUS_INVALID_PARAMETER;
    // The list's reference is taken before the processor is linked: once the lock drops, another
    // thread may remove and release it at once.
    processor->AddRef();
    bool added = false;
    {
        SpinLockScope guard(lock_);
        added = list != nullptr && list->AddTail(processor) != nullptr;
    }
    if (added) return STATUS_SUCCESS;
    // Gives back the reference taken above, again with the lock already dropped.
    processor->Release();
    return STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS CStreamEngine::RemoveProcessor(CPtrList* list, IStreamProcessor* processor) {
    POSITION node = nullptr;
    {
        SpinLockScope guard(lock_);
        // Compares raw pointers, so the caller must pass the same IStreamProcessor pointer it
        // added. Only the first match goes: a processor added twice needs two removals, each
        // dropping one reference.
        node = FindNode(list, [processor](PVOID data) { return data == processor; });
        if (node != nullptr) list->RemoveAt(node);
    }
    // The node is unlinked by now, so it is only tested against null and never followed.
    if (node == nullptr) return STATUS_UNSUCCESSFUL;
    processor->Release();  // outside the lock: it may be the last reference
    return STATUS_SUCCESS;
}

NTSTATUS CStreamEngine::AddPreProcessor(IStreamProcessor* processor) { return AddProcessor(preProcessors_, processor); }
NTSTATUS CStreamEngine::AddPostProcessor(IStreamProcessor* processor) {
    return AddProcessor(postProcessors_, processor);
}
NTSTATUS CStreamEngine::RemovePreProcessor(IStreamProcessor* processor) {
    return RemoveProcessor(preProcessors_, processor);
}
NTSTATUS CStreamEngine::RemovePostProcessor(IStreamProcessor* processor) {
    return RemoveProcessor(postProcessors_, processor);
}
