#include "driver/adapter/stereo_mix_node.h"

namespace {

constexpr JackRecord kStereoMixJack = {
    .ChannelMapping = 3,
    .Color = 0,
    .ConnectionType = 7,
    .GeoLocation = 14,
    .GenLocation = 1,
    .PortConnection = 1,
    .Flags = 0,
    .IsConnected = 1,
    .PresenceDetect = 0,
};
constexpr ULONG kStereoMixType = kEndpointTypeStereoMix;

}  // namespace

CSumNode::CSumNode(PUNKNOWN outerUnknown, ULONG id) : CTerminalNode(outerUnknown, id, kNodeKindSum) {}

NTSTATUS CSumNode::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CAudioNode::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    if (terminalMode_ && NT_SUCCESS(CTerminalNode::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IStereoMix, static_cast<IStereoMix*>(this)}});
}

NTSTATUS CSumNode::SetSourceIds(ULONG count, const ULONG* ids) {
    if (sourcesSet_) return CopySourceIds(count, ids);
    NTSTATUS status = ReplaceSources(count, ids);
    if (NT_SUCCESS(status)) status = StoreTypesAndJacks(1, &kStereoMixType, 1, &kStereoMixJack);
    if (!NT_SUCCESS(status)) return status;
    sourcesSet_ = true;
    if (terminalMode_) SetVisibleSourceCount(0);
    return STATUS_SUCCESS;
}

NTSTATUS CSumNode::SetTerminalMode(BOOLEAN terminal) {
    terminalMode_ = terminal != FALSE;
    SetKind(terminalMode_ ? kNodeKindInputTerminal : kNodeKindSum);
    SetVisibleSourceCount(terminalMode_ ? 0 : StoredSourceCount());
    return STATUS_SUCCESS;
}
