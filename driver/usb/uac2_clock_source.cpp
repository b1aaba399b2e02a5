#include "driver/usb/uac2_clock_source.h"

#include "driver/adapter/pool_tags.h"
#include "driver/usb/node_builder.h"
#include "driver/usb/uac_request.h"
#include "driver/usb/usb_pool_tags.h"
#include "platform/base/little_endian.h"
#include "platform/kernel/safe_string.h"

namespace {

constexpr USHORT kSamplingFrequencyValue = 0x0100;
constexpr USHORT kClockValidValue = 0x0200;
constexpr ULONG kCountBytes = 2;
constexpr ULONG kSubrangeBytes = 12;  // MIN, MAX, RES of 32 bits
// The first RANGE asks for the count and one subrange.
constexpr ULONG kFirstRangeBytes = kCountBytes + kSubrangeBytes;
// A request's length travels in 16 bits.
constexpr ULONGLONG kMaxRequestBytes = 0xFFFF;


}  // namespace

CUac2ClockSource::CUac2ClockSource(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacEntity(outerUnknown, provisionalId) {}

NTSTATUS CUac2ClockSource::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CUacEntity::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IUacClockSource, static_cast<IUacClockSource*>(this)}});
}

NTSTATUS CUac2ClockSource::Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) {
    PAGED_CODE();
    return InitEntity(this, descriptor, available, owner, hal, kSubtypeClockSource,
                      [](const UCHAR* d) { return d[0] >= kMinLength; }, "bLength");
}

NTSTATUS CUac2ClockSource::BuildNodes(CAudioHal* hal) {
    PAGED_CODE();
    SetIdentity(Descriptor()[3], kSubtypeClockSource);
    // The node's rates come from the clock's RANGE answer: a refusal there
    // names that answer, not the descriptor, and how many rates it gave
    // when they were more than the node keeps.
    const NTSTATUS status = BuildEntityNode<CUacClockNode>(hal, this, usb_tags::kUnit20, [&](CUacClockNode* node) {
        ULONG announced = 0;
        const NTSTATUS rates = node->Initialise(this, &announced);
        if (NT_SUCCESS(rates)) return rates;
        if (announced > CClockNode::kMaxRates)
            RtlStringCbPrintfA(refusal_, sizeof(refusal_),
                               "its sampling frequency RANGE answer of %u rates, more than the %u a clock node keeps",
                               announced, CClockNode::kMaxRates);
        else
            RtlStringCbPrintfA(refusal_, sizeof(refusal_), "its sampling frequency RANGE answer");
        return Refuse(refusal_, rates);
    });
    return status == STATUS_NO_MEMORY ? STATUS_INSUFFICIENT_RESOURCES : status;
}

NTSTATUS CUac2ClockSource::GetRateCount(PULONG count) {
    if (count == nullptr) return STATUS_INVALID_PARAMETER;
    UCHAR answer[kFirstRangeBytes] = {};
    ULONG received = 0;
    const UacRequest request{UacRequestType::Class, UacDirection::In, kUac2Range, kSamplingFrequencyValue,
                             static_cast<UCHAR>(GetId())};
    NTSTATUS status = SendUacRequest(Owner(), request, answer, sizeof(answer), &received);
    if (NT_SUCCESS(status) && received < kCountBytes) status = STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(status)) *count = ULONG(answer[0] | (answer[1] << 8));
    return status;
}

// Only whole subranges count: a clock that announces more than it sends
// gives the rates that arrived.
NTSTATUS CUac2ClockSource::GetRates(PULONG count, PULONG rates) {
    PAGED_CODE();
    if (count == nullptr || (*count != 0 && rates == nullptr)) return STATUS_INVALID_PARAMETER;
    ULONG offered = 0;
    NTSTATUS status = GetRateCount(&offered);
    if (!NT_SUCCESS(status)) return status;
    if (*count > offered) *count = offered;
    const ULONGLONG bytes = kCountBytes + ULONGLONG(kSubrangeBytes) * *count;
    if (bytes > kMaxRequestBytes) return STATUS_INVALID_PARAMETER;
    auto* answer = static_cast<UCHAR*>(ExAllocatePoolWithTag(PagedPool, static_cast<SIZE_T>(bytes), usb_tags::kUnit20));
    if (answer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    ULONG received = 0;
    const UacRequest request{UacRequestType::Class, UacDirection::In, kUac2Range, kSamplingFrequencyValue,
                             static_cast<UCHAR>(GetId())};
    status = SendUacRequest(Owner(), request, answer, static_cast<ULONG>(bytes), &received);
    if (NT_SUCCESS(status)) {
        const ULONG whole = received < kCountBytes ? 0 : (received - kCountBytes) / kSubrangeBytes;
        if (*count > whole) *count = whole;
        for (ULONG k = 0; k < *count; ++k) {
            const UCHAR* subrange = answer + kCountBytes + ULONGLONG(k) * kSubrangeBytes;
            const ULONG minimum = base::ReadLe32(subrange), maximum = base::ReadLe32(subrange + 4), resolution = base::ReadLe32(subrange + 8);
            if (minimum == maximum && resolution == 0) {
                rates[k] = maximum;
            } else {
                status = STATUS_INVALID_PARAMETER;  // a continuous range is no rate; the walk goes on
            }
        }
    }
    ExFreePoolWithTag(answer, usb_tags::kUnit20);
    return status;
}

NTSTATUS CUac2ClockSource::SetCurrentRate(ULONG rate) {
    PAGED_CODE();
    UCHAR value[4] = {UCHAR(rate), UCHAR(rate >> 8), UCHAR(rate >> 16), UCHAR(rate >> 24)};
    const UacRequest request{UacRequestType::Class, UacDirection::Out, kUac2Cur, kSamplingFrequencyValue,
                             static_cast<UCHAR>(GetId())};
    return SendUacRequest(Owner(), request, value, sizeof(value));
}

NTSTATUS CUac2ClockSource::GetCurrentRate(PULONG rate) {
    if (rate == nullptr) return STATUS_INVALID_PARAMETER;
    UCHAR answer[4] = {};
    ULONG received = 0;
    const UacRequest request{UacRequestType::Class, UacDirection::In, kUac2Cur, kSamplingFrequencyValue,
                             static_cast<UCHAR>(GetId())};
    NTSTATUS status = SendUacRequest(Owner(), request, answer, sizeof(answer), &received);
    if (NT_SUCCESS(status) && received != sizeof(answer)) status = STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(status)) *rate = base::ReadLe32(answer);
    return status;
}

NTSTATUS CUac2ClockSource::IsValid(PUCHAR valid) {
    if (valid == nullptr) return STATUS_INVALID_PARAMETER;
    UCHAR answer = 0;
    ULONG received = 0;
    const UacRequest request{UacRequestType::Class, UacDirection::In, kUac2Cur, kClockValidValue,
                             static_cast<UCHAR>(GetId())};
    NTSTATUS status = SendUacRequest(Owner(), request, &answer, sizeof(answer), &received);
    if (NT_SUCCESS(status) && received != sizeof(answer)) status = STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(status)) *valid = answer;
    return status;
}

CUacClockNode::CUacClockNode(PUNKNOWN outerUnknown, ULONG id) : CClockNode(outerUnknown, id) {}

NTSTATUS CUacClockNode::Initialise(CUacEntity* clock, PULONG announced) {
    PAGED_CODE();
    clock_ = clock;
    Released<IUacClockSource> source(QueryAs<IUacClockSource>(clock, IID_IUacClockSource));
    if (!source) return STATUS_INVALID_PARAMETER;
    ULONG count = 0;
    if (!NT_SUCCESS(source->GetRateCount(&count)) || count == 0) return STATUS_UNSUCCESSFUL;
    if (announced != nullptr) *announced = count;
    // More rates than the node keeps are refused before they are asked for
    // (the count is the device's: no list is allocated for it). A clock may
    // offer them; it is the node's fixed table that has no room, so the
    // status is SetRates' own for that, not the device's fault.
    if (count > kMaxRates) return STATUS_INSUFFICIENT_RESOURCES;
    auto* rates = static_cast<PULONG>(ExAllocatePoolWithTag(PagedPool, count * sizeof(ULONG), pool_tags::kClockRates));
    if (rates == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = source->GetRates(&count, rates);
    if (NT_SUCCESS(status) && count == 0) status = STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(status)) status = SetRates(count, rates);
    ExFreePoolWithTag(rates, pool_tags::kClockRates);
    return status;
}

NTSTATUS CUacClockNode::SetCurrentRate(ULONG rate) {
    PAGED_CODE();
    Released<IUacClockSource> source(QueryAs<IUacClockSource>(clock_, IID_IUacClockSource));
    if (!source) return STATUS_INVALID_PARAMETER;
    const NTSTATUS status = source->SetCurrentRate(rate);
    if (NT_SUCCESS(status)) CClockNode::SetCurrentRate(rate);
    return status;
}

NTSTATUS CUacClockNode::IsValid(PUCHAR valid) {
    if (valid == nullptr) return STATUS_INVALID_PARAMETER;
    Released<IUacClockSource> source(QueryAs<IUacClockSource>(clock_, IID_IUacClockSource));
    if (!source) return STATUS_INVALID_PARAMETER;
    return source->IsValid(valid);
}
