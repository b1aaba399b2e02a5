/*
 * Holds what a terminal node was loaded with, its types, jack records and pin record, and answers
 * queries by copying them out. Init fills the lists through StoreTypesAndJacks and then links the
 * source. After that, the getters read the stored state, and SelectType moves the current type
 * within the stored list.
 */
#include "driver/adapter/terminal_node.h"

#include <algorithm>
#include <cstring>

#include "driver/adapter/pool_tags.h"
#include "driver/adapter/value_list.h"

CTerminalNode::CTerminalNode(PUNKNOWN outerUnknown, ULONG id, ULONG kind) : CAudioNode(outerUnknown, id, kind) {}

NTSTATUS CTerminalNode::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    // The base class answers first. The table adds the terminal interface for ids the base
    // refuses.
    if (NT_SUCCESS(CAudioNode::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IAudioTerminal, static_cast<IAudioTerminal*>(this)}});
}

NTSTATUS CTerminalNode::GetType(PULONG type) {
    if (type == nullptr) return STATUS_INVALID_PARAMETER;
    *type = currentType_.load(std::memory_order_relaxed);
    return STATUS_SUCCESS;
}

NTSTATUS CTerminalNode::GetTypes(PULONG count, PULONG types) {
    return CopyValuesOut(types_.Get(), typeCount_, count, types);
}

NTSTATUS CTerminalNode::SelectType(ULONG type) {
    // The current type stays a member of the stored list, so a type outside it is refused and the
    // old choice stands.
    if (!ListContains(types_.Get(), typeCount_, type)) return STATUS_INVALID_PARAMETER;
    currentType_.store(type, std::memory_order_relaxed);
    return STATUS_SUCCESS;
}

NTSTATUS CTerminalNode::GetJackCount(PULONG count) {
    if (count == nullptr) return STATUS_INVALID_PARAMETER;
    *count = jackCount_;
    return STATUS_SUCCESS;
}

NTSTATUS CTerminalNode::GetJacks(ULONG bytes, PVOID jacks) {
    if (bytes == 0 || jacks == nullptr || jackCount_ == 0) return STATUS_INVALID_PARAMETER;
    const ULONGLONG stored = static_cast<ULONGLONG>(jackCount_) * sizeof(JackRecord);
    // The smaller size wins: a short buffer gets the leading bytes and still succeeds, and a
    // longer one keeps its tail untouched.
    std::memcpy(jacks, jacks_.Get(), static_cast<SIZE_T>(std::min<ULONGLONG>(bytes, stored)));
    return STATUS_SUCCESS;
}

NTSTATUS CTerminalNode::GetPinInfo(TerminalPinInfo* info) {
    if (info == nullptr) return STATUS_INVALID_PARAMETER;
    *info = pinInfo_;
    return STATUS_SUCCESS;
}

NTSTATUS CTerminalNode::Init(ULONG sourceId, ULONG typeCount, const ULONG* types, ULONG jackCount,
                             const JackRecord* jacks) {
    NTSTATUS status = StoreTypesAndJacks(typeCount, types, jackCount, jacks);
    // The source is linked after the lists are accepted, so refused lists leave the source alone.
    if (NT_SUCCESS(status)) status = SetSingleSource(sourceId);
    return status;
}

NTSTATUS CTerminalNode::StoreTypesAndJacks(ULONG typeCount, const ULONG* types, ULONG jackCount,
                                           const JackRecord* jacks) {
    // At least one type is required because types[0] becomes the current type below.
    if (typeCount == 0 || typeCount > kMaxTypes || types == nullptr) return STATUS_INVALID_PARAMETER;
    if (jackCount != 0 && jacks == nullptr) return STATUS_INVALID_PARAMETER;
    // Both copies are made before either swap, so running out of pool for the jacks cannot leave
    // new types beside old jacks.
    PoolArray<ULONG> newTypes;
    PoolArray<JackRecord> newJacks;
    if (!newTypes.AllocateCopy(PagedPool, pool_tags::kTerminalData, typeCount, types) ||
        !newJacks.AllocateCopy(PagedPool, pool_tags::kTerminalData, jackCount, jacks))
        return STATUS_INSUFFICIENT_RESOURCES;
    types_.Swap(newTypes);
    jacks_.Swap(newJacks);
    typeCount_ = typeCount;
    jackCount_ = jackCount;
    currentType_.store(types[0], std::memory_order_relaxed);
    return STATUS_SUCCESS;
}

CInputTerminal::CInputTerminal(PUNKNOWN outerUnknown, ULONG id)
    : CTerminalNode(outerUnknown, id, kNodeKindInputTerminal) {}

NTSTATUS CInputTerminal::Init(ULONG, ULONG typeCount, const ULONG* types, ULONG jackCount, const JackRecord* jacks) {
    // The source id is ignored and SetSingleSource is not called.
    return StoreTypesAndJacks(typeCount, types, jackCount, jacks);
}

COutputTerminal::COutputTerminal(PUNKNOWN outerUnknown, ULONG id)
    : CTerminalNode(outerUnknown, id, kNodeKindOutputTerminal) {}
