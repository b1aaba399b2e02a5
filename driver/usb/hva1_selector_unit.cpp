#include "driver/usb/hva1_selector_unit.h"

#include "driver/usb/uac_request.h"
#include "driver/usb/uac_constants.h"

namespace {


struct ChipInputCode {
    UCHAR sourceId;
    UCHAR code;
};
constexpr ChipInputCode kChipInputCodes[] = {{8, 1}, {15, 2}, {16, 3}, {2, 4}};

}  // namespace

CHva1SelectorUnit::CHva1SelectorUnit(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacSelectorUnit(outerUnknown, provisionalId) {}

UCHAR CHva1SelectorUnit::ChipCodeOf(UCHAR sourceId) {
    for (const ChipInputCode& row : kChipInputCodes)
        if (row.sourceId == sourceId) return row.code;
    return 0;
}

NTSTATUS CHva1SelectorUnit::BuildNodes(CAudioHal* hal) {
    PAGED_CODE();
    const UCHAR* d = Descriptor();
    // Init checked that the inputs lie within the descriptor.
    const ULONG inputs = d[uac::kSelectorInputCountOffset];
    for (ULONG n = 1; n <= inputs; ++n) codes_[n] = ChipCodeOf(d[uac::kSelectorSourceIdsOffset + n - 1]);
    const NTSTATUS status = CUacSelectorUnit::BuildNodes(hal);
    if (!NT_SUCCESS(status)) return status;
    Select(1);  // the node's own selection follows when the HAL applies its nodes
    return STATUS_SUCCESS;
}

NTSTATUS CHva1SelectorUnit::SendCode(UCHAR code) {
    const UacRequest request{UacRequestType::Class, UacDirection::Out, kUacSetCur, 0, static_cast<UCHAR>(GetId())};
    return SendUacRequest(Owner(), request, &code, sizeof(code));
}

NTSTATUS CHva1SelectorUnit::Select(ULONG selection) {
    ULONG inputs = 0;
    if (!NT_SUCCESS(GetInputCount(&inputs)) || selection < 1 || selection > inputs) return STATUS_INVALID_PARAMETER;
    return SendCode(codes_[selection]);
}

NTSTATUS CHva1SelectorUnit::GetSelection(PULONG selection) {
    ULONG code = 0;
    const NTSTATUS status = CUacSelectorUnit::GetSelection(&code);
    if (!NT_SUCCESS(status)) return status;
    ULONG inputs = 0;
    GetInputCount(&inputs);
    for (ULONG n = 1; n <= inputs; ++n) {
        if (codes_[n] == code) {
            *selection = n;
            return STATUS_SUCCESS;
        }
    }
    *selection = 1;
    if (inputs >= 1) SendCode(codes_[1]);
    return STATUS_SUCCESS;
}
