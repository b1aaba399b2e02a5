/*
 * Presents a USB Audio input terminal as one node and answers queries about its type and jacks.
 * Init checks and copies the descriptor through InitEntity, which calls BuildNodes to take the id,
 * read the jack list where requests are allowed, and make the node. Type answers come from looking
 * up the descriptor's terminal type in fixed tables. GetJacks combines the jack list stored at
 * start with a connection mask read from the device at each call.
 */
#include "driver/usb/uac_input_terminal.h"

#include <cstring>

#include "driver/usb/node_builder.h"
#include "driver/usb/uac_terminal_nodes.h"
#include "driver/usb/usb_pool_tags.h"
#include "driver/usb/uac_constants.h"

namespace {

// Long enough to include the two-byte terminal type, which TerminalType reads without a length
// check of its own.
constexpr ULONG kMinInputTerminalLength = 6;
using uac::kUsbStreaming;

// Both ends are inclusive. In the jack table the third field serves only as a non-zero mark.
struct TypeRange {
    USHORT first;
    USHORT last;
    ULONG endpointType;
};

// The first matching row wins, and a type in no row gives the fallback. In kInputTypes, 0x0404
// lies in 0x0403 to 0x0405 and gives 15.
ULONG MapType(const TypeRange* rows, size_t count, USHORT type, ULONG otherwise) {
    for (size_t i = 0; i < count; ++i)
        if (type >= rows[i].first && type <= rows[i].last) return rows[i].endpointType;
    return otherwise;
}

// The terminal's endpoint type as it names itself.
constexpr TypeRange kInputTypes[] = {
    {0x0101, 0x0101, 0}, {0x0201, 0x0206, 7}, {0x0401, 0x0401, 13}, {0x0402, 0x0402, 14},
    {0x0403, 0x0405, 15}, {0x0603, 0x0603, 6}, {0x0605, 0x0605, 3},
};
// The endpoint type its pin information is asked for (a different map).
constexpr TypeRange kPinTypes[] = {
    {0x0201, 0x0201, 7}, {0x0202, 0x0202, 11}, {0x0302, 0x0302, 2}, {0x0401, 0x0401, 13},
    {0x0402, 0x0402, 14}, {0x0601, 0x0601, 6}, {0x0605, 0x0605, 3},
};
// The types whose jacks are reported.
constexpr TypeRange kJackTypes[] = {
    {0x0201, 0x0206, 1}, {0x0401, 0x0405, 1}, {0x0601, 0x0601, 1}, {0x0603, 0x0603, 1}, {0x0605, 0x0605, 1},
};

}  // namespace

CUacInputTerminal::CUacInputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId)
    : CUacInputTerminal(outerUnknown, provisionalId, kUac1Terminals, 0) {}

CUacInputTerminal::CUacInputTerminal(PUNKNOWN outerUnknown, ULONG provisionalId, const TerminalProtocol& protocol,
                                     ULONG controlsOffset)
    : CUacEntity(outerUnknown, provisionalId), protocol_(protocol), controlsOffset_(controlsOffset) {}

// BuildNodes and GetJacks share this test, so the jack list is read and refreshed under the same
// condition. It needs an attached descriptor.
bool CUacInputTerminal::RequestsAllowed() const { return ConnectorReadable(Descriptor(), controlsOffset_); }

NTSTATUS CUacInputTerminal::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (NT_SUCCESS(CUacEntity::NonDelegatingQueryInterface(iid, object))) return STATUS_SUCCESS;
    return AnswerFromTable(iid, object, {{&IID_IUacTerminal, static_cast<IUacTerminal*>(this)}});
}

// Valid only after the descriptor is attached, as there is no null test. The value is joined from
// bytes, low one first: 0x01, 0x02 gives 0x0201.
USHORT CUacInputTerminal::TerminalType() const {
    const UCHAR* d = Descriptor();
    return static_cast<USHORT>(d[uac::kTerminalTypeOffset] | (d[uac::kTerminalTypeOffset + 1] << 8));
}

NTSTATUS CUacInputTerminal::Init(const UCHAR* descriptor, ULONG available, PUNKNOWN owner, CAudioHal* hal) {
    PAGED_CODE();
    return InitEntity(this, descriptor, available, owner, hal, kSubtypeInputTerminal,
                      [](const UCHAR* d) { return d[0] >= kMinInputTerminalLength; }, "bLength");
}

// The two maps can differ for one terminal: type 0x0203 falls back to 6 here, while GetType
// reports 7.
ULONG CUacInputTerminal::PinEndpointType() { return MapType(kPinTypes, std::size(kPinTypes), TerminalType(), 6); }

NTSTATUS CUacInputTerminal::BuildNodes(CAudioHal* hal) {
    PAGED_CODE();
    // The id comes first because the connector request below is addressed with GetId().
    SetIdentity(Descriptor()[3], kSubtypeInputTerminal);
    const USHORT type = TerminalType();
    if (type != kUsbStreaming && RequestsAllowed()) {
        const NTSTATUS status = ReadJackList(Owner(), static_cast<UCHAR>(GetId()), protocol_, &jacks_);
        // A failed jack read fails the whole terminal, and no node is built.
        if (!NT_SUCCESS(status)) return Refuse("the connector request", status);
    }
    return BuildTerminalNode(hal, protocol_.nodeTag);
}

NTSTATUS CUacInputTerminal::BuildTerminalNode(CAudioHal* hal, ULONG nodeTag) {
    // Value-initialised, so the node is not handed indeterminate fields if the HAL leaves some
    // unfilled.
    EngineInfo pin{};
    hal->GetEngineInfo(kEngineDirectionCapture, PinEndpointType(), &pin);
    return BuildEntityNode<CUacInputTerminalNode>(hal, this, nodeTag, [&](CUacInputTerminalNode* node) {
        return node->Initialise(this, pin);
    });
}

// Selector and channel play no part, as the node is found by kind. A null nodeId is allowed; the
// node's SaveAll still runs.
NTSTATUS CUacInputTerminal::GetNodeForControl(UCHAR, ULONG, PULONG nodeId) {
    IAudioNode* node = FindNodeOfKind(kNodeKindInputTerminal);
    if (node == nullptr) return STATUS_UNSUCCESSFUL;
    if (nodeId != nullptr) *nodeId = node->GetId();
    node->SaveAll();
    return STATUS_SUCCESS;
}

NTSTATUS CUacInputTerminal::GetType(PULONG type) {
    if (type == nullptr) return STATUS_INVALID_PARAMETER;
    *type = MapType(kInputTypes, std::size(kInputTypes), TerminalType(), 8);
    return STATUS_SUCCESS;
}

NTSTATUS CUacInputTerminal::GetTypeCount(PULONG count) {
    if (count == nullptr) return STATUS_INVALID_PARAMETER;
    *count = 1;
    return STATUS_SUCCESS;
}

NTSTATUS CUacInputTerminal::GetTypes(PULONG count, PULONG types) {
    // On entry the count is the room in the caller's array, and on success it becomes the number
    // written, 1.
    if (count == nullptr || types == nullptr || *count < 1) return STATUS_INVALID_PARAMETER;
    *count = 1;
    return GetType(types);
}

// The type is fixed by the descriptor, so selecting the current one succeeds without changing
// anything, and another is refused.
NTSTATUS CUacInputTerminal::SelectType(ULONG type) {
    ULONG current = 0;
    GetType(&current);
    return type == current ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

// A terminal type outside kJackTypes reports 0 whatever the stored list holds.
NTSTATUS CUacInputTerminal::GetJackCount(ULONG, PULONG count) {
    if (count == nullptr) return STATUS_INVALID_PARAMETER;
    *count = MapType(kJackTypes, std::size(kJackTypes), TerminalType(), 0) != 0 ? jacks_.count : 0;
    return STATUS_SUCCESS;
}

NTSTATUS CUacInputTerminal::GetJacks(ULONG bytes, PVOID jacks, ULONG) {
    // Multiplied in 64 bits, so a large count cannot wrap and make a small buffer look sufficient.
    const ULONGLONG needed = ULONGLONG(jacks_.count) * sizeof(JackRecord);
    if (TerminalType() == kUsbStreaming || !RequestsAllowed() || jacks == nullptr || bytes == 0 || jacks_.count == 0 ||
        bytes < needed)
        return STATUS_INVALID_PARAMETER;
    ULONG mask = 0;
    // The device is asked before the lock is taken, so the lock is not held during the request. A
    // failed read does not return here; its status goes to MarkConnections, whose result is the
    // answer.
    const NTSTATUS readStatus = ReadConnectionMask(Owner(), static_cast<UCHAR>(GetId()), protocol_, &mask);
    jackLock_.Acquire();
    // The caller's buffer gets the stored records first, and MarkConnections then works on that
    // copy with the stored list as its source.
    std::memcpy(jacks, jacks_.records.Get(), static_cast<size_t>(needed));
    const NTSTATUS status =
        MarkConnections(jacks_.records.Get(), static_cast<JackRecord*>(jacks), jacks_.count, mask, readStatus,
                        protocol_.presenceFlag);
    jackLock_.Release();
    return status;
}

NTSTATUS CUacInputTerminal::GetPinInfo(TerminalPinInfo*) { return STATUS_NOT_IMPLEMENTED; }
