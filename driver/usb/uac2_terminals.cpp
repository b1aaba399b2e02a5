#include "driver/usb/uac2_terminals.h"

#include "driver/usb/node_builder.h"
#include "driver/usb/uac_constants.h"

namespace {

constexpr UCHAR kTerminalTypeSelector = 8;
constexpr ULONG kInputControlsOffset = 14;
constexpr ULONG kOutputControlsOffset = 9;
constexpr ULONG kInputClockOffset = 7;
constexpr ULONG kOutputClockOffset = 8;

NTSTATUS ClockSourceId(const CUacEntity& terminal, UCHAR subtype, ULONG offset, PULONG clockId) {
    const UCHAR* d = terminal.Descriptor();
    if (clockId == nullptr || d == nullptr || d[1] != kCsInterface || d[2] != subtype ||
        terminal.DescriptorLength() <= offset)
        return STATUS_INVALID_PARAMETER;
    *clockId = d[offset];
    return STATUS_SUCCESS;
}

}  // namespace

CUac2InputTerminal::CUac2InputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacInputTerminal(outerUnknown, provisionalId, kUac2Terminals, kInputControlsOffset) {}

NTSTATUS CUac2InputTerminal::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CUacInputTerminal::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_ITerminalClock, static_cast<ITerminalClock*>(this)}});
}

NTSTATUS CUac2InputTerminal::Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) {
    PAGED_CODE();
    return InitEntity(static_cast<CUacInputTerminal*>(this), descriptor, available, owner, hal,
                      kSubtypeInputTerminal, [](const UCHAR* d) { return d[0] >= kMinLength; }, "bLength");
}

NTSTATUS CUac2InputTerminal::GetNodeForControl(UCHAR selector, ULONG channel, PULONG nodeId) {
    if (selector != uac::kConnectorsControl || channel != 0) return STATUS_UNSUCCESSFUL;
    return CUacInputTerminal::GetNodeForControl(selector, channel, nodeId);
}

NTSTATUS CUac2InputTerminal::GetClockSourceId(PULONG clockId) {
    return ClockSourceId(*this, kSubtypeInputTerminal, kInputClockOffset, clockId);
}

CUac2OutputTerminal::CUac2OutputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacOutputTerminal(outerUnknown, provisionalId, kUac2Terminals, kOutputControlsOffset) {}

NTSTATUS CUac2OutputTerminal::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CUacOutputTerminal::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_ITerminalClock, static_cast<ITerminalClock*>(this)}});
}

NTSTATUS CUac2OutputTerminal::Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) {
    PAGED_CODE();
    return InitEntity(static_cast<CUacOutputTerminal*>(this), descriptor, available, owner, hal,
                      kSubtypeOutputTerminal, [](const UCHAR* d) { return d[0] >= kMinLength; }, "bLength");
}

NTSTATUS CUac2OutputTerminal::GetNodeForControl(UCHAR selector, ULONG, PULONG) {
    PAGED_CODE();
    if (selector != uac::kConnectorsControl && selector != kTerminalTypeSelector) return STATUS_UNSUCCESSFUL;
    Released<IUsbDeviceIo> usb(QueryUsbDeviceIo(Owner()));
    Released<IAdapterCommon> adapter(QueryAs<IAdapterCommon>(Owner(), IID_IAdapterCommon));
    if (!usb || !adapter) return STATUS_UNSUCCESSFUL;
    if (selector == kTerminalTypeSelector) {
        USHORT selected = 0;
        const NTSTATUS status = ReadSelectedType(&selected);
        if (!NT_SUCCESS(status)) return status;
        AdoptType(adapter->GetDeviceObject(), EndpointTypeOf(selected));
    }
    return RefreshNodes(true, STATUS_SUCCESS);
}

NTSTATUS CUac2OutputTerminal::GetClockSourceId(PULONG clockId) {
    return ClockSourceId(*this, kSubtypeOutputTerminal, kOutputClockOffset, clockId);
}
