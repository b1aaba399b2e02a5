#include "driver/usb/chip_terminals.h"

#include "driver/adapter/audio_hal.h"
#include "driver/usb/uac_constants.h"

namespace {


}  // namespace

CChipInputTerminal::CChipInputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId, ULONG nodeTag)
    : CUacInputTerminal(outerUnknown, provisionalId), nodeTag_(nodeTag) {}

NTSTATUS CChipInputTerminal::BuildNodes(CAudioHal* hal) {
    PAGED_CODE();
    SetIdentity(Descriptor()[3], kSubtypeInputTerminal);
    return BuildTerminalNode(hal, nodeTag_);
}

CChipOutputTerminal::CChipOutputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId, ULONG nodeTag)
    : CUacOutputTerminal(outerUnknown, provisionalId), nodeTag_(nodeTag) {}

NTSTATUS CChipOutputTerminal::BuildNodes(CAudioHal* hal) {
    PAGED_CODE();
    const UCHAR* d = Descriptor();
    SetIdentity(d[3], kSubtypeOutputTerminal);
    const NTSTATUS status = SetSources(1, d + uac::kOutputSourceIdOffset);
    if (!NT_SUCCESS(status)) return status;
    // The version 1.0 map, streaming row included: a capture engine's wave
    // filter connects through the streaming terminal it finds by type 0, so
    // typing that terminal as a speaker would leave the engine without one
    // and fail the start.
    return BuildSingleTypeNode(hal, EndpointTypeOf(TerminalType()), nodeTag_);
}
