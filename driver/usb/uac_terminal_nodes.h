#pragma once
// The KS nodes of the version 1.0 terminals: one input terminal node per
// input terminal, one output terminal node per type an output offers. Each
// keeps its own copy of its jacks, which the status path re-reads from the
// terminal entity while KS handlers may be reading them: the records are
// replaced and read under the node's mutex.
#include "driver/adapter/engine_info.h"
#include "driver/adapter/kernel_mutex.h"
#include "driver/adapter/terminal_node.h"
#include "driver/usb/uac_entity.h"

class CUacInputTerminalNode : public CInputTerminal {
public:
    CUacInputTerminalNode(PUNKNOWN outerUnknown, ULONG id);

    NTSTATUS Initialise(CUacEntity* terminal, const EngineInfo& pinInformation);
    // Jack count and records follow the terminal again.
    NTSTATUS SaveAll() override;

    NTSTATUS GetJackCount(PULONG count) override;
    NTSTATUS GetJacks(ULONG bytes, PVOID jacks) override;

private:
    NTSTATUS Load(bool initial);
    CUacEntity* terminal_;  // not referenced: the terminal holds this node
    CKernelMutex jackLock_;
};

class CUacOutputTerminalNode : public COutputTerminal {
public:
    CUacOutputTerminalNode(PUNKNOWN outerUnknown, ULONG id);

    NTSTATUS Initialise(CUacEntity* terminal, ULONG typeIndex, const EngineInfo& pinInformation);
    NTSTATUS SaveAll() override;

    NTSTATUS GetJackCount(PULONG count) override;
    NTSTATUS GetJacks(ULONG bytes, PVOID jacks) override;
    ULONG TypeIndex() const { return typeIndex_; }

private:
    NTSTATUS Load(bool initial);
    CUacEntity* terminal_;
    ULONG typeIndex_;
    CKernelMutex jackLock_;
};
