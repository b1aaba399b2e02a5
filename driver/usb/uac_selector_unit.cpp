#include "driver/usb/uac_selector_unit.h"

#include "driver/usb/node_builder.h"
#include "driver/usb/uac_mixer_unit.h"
#include "driver/usb/uac_request.h"
#include "driver/usb/unit_persistence.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/uac_constants.h"

namespace {


}  // namespace

CUacSelectorUnit::CUacSelectorUnit(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacSelectorUnit(outerUnknown, provisionalId, {kUacGetCur, kUacSetCur, 0, usb_tags::kUnit10}) {}

CUacSelectorUnit::CUacSelectorUnit(PUNKNOWN outerUnknown, ULONG provisionalId, const Protocol& protocol)
    : CUacEntity(outerUnknown, provisionalId), protocol_(protocol) {}

CUac2SelectorUnit::CUac2SelectorUnit(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacSelectorUnit(outerUnknown, provisionalId, {kUac2Cur, kUac2Cur, 0x0100, usb_tags::kUnit20}) {}

NTSTATUS CUacSelectorUnit::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CUacEntity::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IUacSelectorUnit, static_cast<IUacSelectorUnit*>(this)}});
}

NTSTATUS CUacSelectorUnit::Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) {
    PAGED_CODE();
    return InitEntity(this, descriptor, available, owner, hal, kSubtypeSelectorUnit,
                      [](const UCHAR* d) { return UnitInputsFit(d); }, "bNrInPins");
}

NTSTATUS CUacSelectorUnit::BuildNodes(CAudioHal* hal) {
    const UCHAR* d = Descriptor();
    SetIdentity(d[3], kSubtypeSelectorUnit);
    NTSTATUS status = SetSources(d[uac::kSelectorInputCountOffset], d + uac::kSelectorSourceIdsOffset);
    if (!NT_SUCCESS(status)) return status;
    PDEVICE_OBJECT device = hal->GetDeviceObject();
    return BuildEntityNode<CUacSelectorNode>(hal, this, protocol_.nodeTag, [&](CUacSelectorNode* node) {
        return node->Initialise(this, device);
    });
}

NTSTATUS CUacSelectorUnit::GetSelection(PULONG selection) {
    if (selection == nullptr || Descriptor() == nullptr || Descriptor()[2] != kSubtypeSelectorUnit)
        return STATUS_INVALID_PARAMETER;
    UCHAR answer = 0;
    ULONG received = 0;
    const UacRequest request{UacRequestType::Class, UacDirection::In, protocol_.getCode, protocol_.value,
                             static_cast<UCHAR>(GetId())};
    NTSTATUS status = SendUacRequest(Owner(), request, &answer, sizeof(answer), &received);
    if (NT_SUCCESS(status) && received != sizeof(answer)) status = STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(status)) *selection = answer;
    return status;
}

NTSTATUS CUacSelectorUnit::Select(ULONG selection) {
    ULONG inputs = 0;
    if (!NT_SUCCESS(GetInputCount(&inputs)) || selection < 1 || selection > inputs) return STATUS_INVALID_PARAMETER;
    UCHAR value = static_cast<UCHAR>(selection);
    const UacRequest request{UacRequestType::Class, UacDirection::Out, protocol_.setCode, protocol_.value,
                             static_cast<UCHAR>(GetId())};
    return SendUacRequest(Owner(), request, &value, sizeof(value));
}

NTSTATUS CUacSelectorUnit::GetInputCount(PULONG count) {
    if (count == nullptr || Descriptor() == nullptr || Descriptor()[2] != kSubtypeSelectorUnit)
        return STATUS_INVALID_PARAMETER;
    *count = Descriptor()[uac::kSelectorInputCountOffset];
    return STATUS_SUCCESS;
}

CUacSelectorNode::CUacSelectorNode(PUNKNOWN outerUnknown, ULONG id) : CSelectorNode(outerUnknown, id) {}

NTSTATUS CUacSelectorNode::Initialise(CUacEntity* unit, PDEVICE_OBJECT device) {
    PAGED_CODE();
    unit_ = unit;
    device_ = device;
    Released<IUacSelectorUnit> entity(QueryAs<IUacSelectorUnit>(unit, IID_IUacSelectorUnit));
    if (!entity) return STATUS_INVALID_PARAMETER;
    ULONG inputs = 0;
    NTSTATUS status = entity->GetInputCount(&inputs);
    if (!NT_SUCCESS(status)) return status;
    ULONG zeros[255] = {};
    status = SetSourceIds(inputs, zeros);
    if (!NT_SUCCESS(status)) return status;
    ULONG selection = 0;
    entity->GetSelection(&selection);  // a failed read leaves 0
    unit_persistence::ReadNodeValue(device_, GetId(), &selection, sizeof(selection));
    if (selection > inputs) selection = inputs;
    if (selection == 0) selection = 1;
    StoreSelection(selection);
    return STATUS_SUCCESS;
}

NTSTATUS CUacSelectorNode::Select(ULONG selection) {
    if (selection < 1 || selection > GetSourceCount()) return STATUS_INVALID_PARAMETER;
    Released<IUacSelectorUnit> entity(QueryAs<IUacSelectorUnit>(unit_, IID_IUacSelectorUnit));
    if (!entity) return STATUS_INVALID_PARAMETER;
    KernelMutexScope serialised(deviceLock_);
    const NTSTATUS status = entity->Select(selection);
    if (!NT_SUCCESS(status)) return status;
    CSelectorNode::Select(selection);
    unit_persistence::WriteNodeValue(device_, GetId(), &selection, sizeof(selection));
    return status;
}

NTSTATUS CUacSelectorNode::ApplyAll(ULONG) {
    KernelMutexScope serialised(deviceLock_);
    ULONG selection = 1;
    GetSelection(&selection);
    return Select(selection);
}

NTSTATUS CUacSelectorNode::SaveAll() {
    Released<IUacSelectorUnit> entity(QueryAs<IUacSelectorUnit>(unit_, IID_IUacSelectorUnit));
    if (!entity) return STATUS_INVALID_PARAMETER;
    KernelMutexScope serialised(deviceLock_);
    ULONG selection = 0;
    const NTSTATUS status = entity->GetSelection(&selection);
    if (!NT_SUCCESS(status)) return status;
    // An answer outside the inputs is no selection.
    if (selection < 1 || selection > GetSourceCount()) return STATUS_UNSUCCESSFUL;
    StoreSelection(selection);
    return STATUS_SUCCESS;
}
