#include "driver/adapter/clock_node.h"

#include <cstring>

#include "driver/adapter/pool_tags.h"

CClockNode::CClockNode(PUNKNOWN outerUnknown, ULONG id) : CAudioNode(outerUnknown, id, kNodeKindClock) {}

NTSTATUS CClockNode::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CAudioNode::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IAudioClock, static_cast<IAudioClock*>(this)}});
}

NTSTATUS CClockNode::GetRates(PULONG count, PULONG rates) {
    if (count == nullptr || rates == nullptr || *count < rateCount_) return STATUS_INVALID_PARAMETER;
    *count = rateCount_;
    if (rateCount_ != 0) std::memcpy(rates, rates_.Get(), rateCount_ * sizeof(ULONG));
    return STATUS_SUCCESS;
}

NTSTATUS CClockNode::SetCurrentRate(ULONG rate) {
    currentRate_.store(rate, std::memory_order_relaxed);
    return STATUS_SUCCESS;
}

NTSTATUS CClockNode::GetCurrentRate(PULONG rate) {
    if (rate == nullptr) return STATUS_INVALID_PARAMETER;
    *rate = currentRate_.load(std::memory_order_relaxed);
    return STATUS_SUCCESS;
}

NTSTATUS CClockNode::IsValid(PUCHAR valid) {
    if (valid == nullptr) return STATUS_INVALID_PARAMETER;
    *valid = 1;
    return STATUS_SUCCESS;
}

NTSTATUS CClockNode::SetRates(ULONG count, const ULONG* rates) {
    if (count > kMaxRates || rates == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    if (!rates_.AllocateCopy(NonPagedPool, pool_tags::kClockRates, count, rates))
        return STATUS_INSUFFICIENT_RESOURCES;
    rateCount_ = count;
    return ReplaceSources(0, nullptr);
}
