#include "driver/usb/uac_terminal_nodes.h"

#include <cstring>

#include "driver/usb/node_builder.h"
#include "driver/usb/usb_pool_tags.h"

namespace {

constexpr ULONG kMaxTerminalTypes = 5;

// What one load of a terminal node reads from its entity.
struct TerminalLoad {
    ULONG typeCount = 0;
    ULONG types[kMaxTerminalTypes] = {};
    ULONG jackCount = 0;
    PoolArray<JackRecord> jacks;
    bool jacksCopied = false;
};

// `typeIndex` is the offered type the node stands for; an input terminal
// lists the entity's only type.
NTSTATUS ReadLoad(CUacEntity* terminal, ULONG typeIndex, bool outputNode, TerminalLoad* load) {
    Released<IUacTerminal> entity(QueryAs<IUacTerminal>(terminal, IID_IUacTerminal));
    if (!entity) return STATUS_INVALID_PARAMETER;
    ULONG count = 0;
    if (!NT_SUCCESS(entity->GetTypeCount(&count)) || count == 0 || count > kMaxTerminalTypes)
        return STATUS_INSUFFICIENT_RESOURCES;
    ULONG listed = kMaxTerminalTypes;
    ULONG all[kMaxTerminalTypes] = {};
    if (!NT_SUCCESS(entity->GetTypes(&listed, all))) return STATUS_INSUFFICIENT_RESOURCES;
    if (outputNode && typeIndex >= listed) return STATUS_INSUFFICIENT_RESOURCES;
    load->typeCount = 1;
    load->types[0] = outputNode ? all[typeIndex] : all[0];
    if (!outputNode) entity->GetType(&load->types[0]);
    if (!NT_SUCCESS(entity->GetJackCount(typeIndex, &load->jackCount))) return STATUS_INSUFFICIENT_RESOURCES;
    if (load->jackCount == 0) return STATUS_SUCCESS;
    if (!load->jacks.Allocate(NonPagedPool, usb_tags::kUnit10, load->jackCount)) {
        load->jackCount = 0;
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    const ULONGLONG bytes = ULONGLONG(load->jackCount) * sizeof(JackRecord);
    // The records arrive even when the connection state could not be read;
    // that failure is the status.
    const NTSTATUS status = entity->GetJacks(static_cast<ULONG>(bytes), load->jacks.Get(), typeIndex);
    load->jacksCopied = status != STATUS_INVALID_PARAMETER;
    return status;
}

}  // namespace

CUacInputTerminalNode::CUacInputTerminalNode(PUNKNOWN outerUnknown, ULONG id)
    : CLockedTerminal<CInputTerminal>(outerUnknown, id) {}

NTSTATUS CUacInputTerminalNode::Initialise(CUacEntity* terminal, const EngineInfo& pinInformation) {
    terminal_ = terminal;
    static_assert(sizeof(pinInfo_) == sizeof(pinInformation));
    std::memcpy(&pinInfo_, &pinInformation, sizeof(pinInfo_));
    return Load(true);
}

// At start a jack status the terminal could not confirm does not keep the
// input from its node.
NTSTATUS CUacInputTerminalNode::Load(bool initial) {
    TerminalLoad load;
    const NTSTATUS status = ReadLoad(terminal_, 0, false, &load);
    if (load.typeCount == 0) return status;
    jackLock_.Acquire();
    const NTSTATUS stored =
        StoreTypesAndJacks(load.typeCount, load.types, load.jacksCopied ? load.jackCount : 0, load.jacks.Get());
    jackLock_.Release();
    if (!NT_SUCCESS(stored) || initial) return stored;
    return status;
}

NTSTATUS CUacInputTerminalNode::SaveAll() { return Load(false); }


CUacOutputTerminalNode::CUacOutputTerminalNode(PUNKNOWN outerUnknown, ULONG id)
    : CLockedTerminal<COutputTerminal>(outerUnknown, id) {}

NTSTATUS CUacOutputTerminalNode::Initialise(CUacEntity* terminal, ULONG typeIndex, const EngineInfo& pinInformation) {
    terminal_ = terminal;
    typeIndex_ = typeIndex;
    std::memcpy(&pinInfo_, &pinInformation, sizeof(pinInfo_));
    return Load(true);
}

NTSTATUS CUacOutputTerminalNode::Load(bool initial) {
    TerminalLoad load;
    const NTSTATUS status = ReadLoad(terminal_, typeIndex_, true, &load);
    if (load.typeCount == 0 || (initial && !NT_SUCCESS(status))) return status;
    jackLock_.Acquire();
    NTSTATUS stored =
        StoreTypesAndJacks(load.typeCount, load.types, load.jacksCopied ? load.jackCount : 0, load.jacks.Get());
    if (initial && NT_SUCCESS(stored)) stored = SetSingleSource(0);
    jackLock_.Release();
    return NT_SUCCESS(status) ? stored : status;
}

NTSTATUS CUacOutputTerminalNode::SaveAll() { return Load(false); }

