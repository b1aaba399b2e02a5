#pragma once
// The KS nodes of the version 1.0 terminals: one input terminal node per
// input terminal, one output terminal node per type an output offers. Each
// keeps its own copy of its types and jacks, which the status path re-reads
// from the terminal entity while KS handlers may be reading them: they are
// replaced and read under the node's mutex.
#include "driver/adapter/engine_info.h"
#include "driver/adapter/kernel_mutex.h"
#include "driver/adapter/terminal_node.h"
#include "driver/usb/uac_entity.h"

// A terminal node whose types and jack records the status path may replace
// (SaveAll on the status thread) while KS handlers read them: every read and
// the store take the node's mutex. PASSIVE_LEVEL only, as the KS handlers
// and the status thread are.
template <typename Terminal>
class CLockedTerminal : public Terminal {
public:
    CLockedTerminal(PUNKNOWN outerUnknown, ULONG id) : Terminal(outerUnknown, id) {}

    NTSTATUS GetType(PULONG type) override {
        return UnderLock([&] { return Terminal::GetType(type); });
    }
    ULONG GetTypeCount() override {
        KernelMutexScope lock(jackLock_);
        return Terminal::GetTypeCount();
    }
    NTSTATUS GetTypes(PULONG count, PULONG types) override {
        return UnderLock([&] { return Terminal::GetTypes(count, types); });
    }
    NTSTATUS SelectType(ULONG type) override {
        return UnderLock([&] { return Terminal::SelectType(type); });
    }
    NTSTATUS GetJackCount(PULONG count) override {
        return UnderLock([&] { return Terminal::GetJackCount(count); });
    }
    NTSTATUS GetJacks(ULONG bytes, PVOID jacks) override {
        return UnderLock([&] { return Terminal::GetJacks(bytes, jacks); });
    }

protected:
    template <typename Read>
    NTSTATUS UnderLock(Read read) {
        KernelMutexScope lock(jackLock_);
        return read();
    }
    CKernelMutex jackLock_;
};

class CUacInputTerminalNode : public CLockedTerminal<CInputTerminal> {
public:
    CUacInputTerminalNode(PUNKNOWN outerUnknown, ULONG id);

    NTSTATUS Initialise(CUacEntity* terminal, const EngineInfo& pinInformation);
    // Jack count and records follow the terminal again.
    NTSTATUS SaveAll() override;

private:
    NTSTATUS Load(bool initial);
    CUacEntity* terminal_;  // not referenced: the terminal holds this node
};

class CUacOutputTerminalNode : public CLockedTerminal<COutputTerminal> {
public:
    CUacOutputTerminalNode(PUNKNOWN outerUnknown, ULONG id);

    NTSTATUS Initialise(CUacEntity* terminal, ULONG typeIndex, const EngineInfo& pinInformation);
    NTSTATUS SaveAll() override;
    ULONG TypeIndex() const { return typeIndex_; }

private:
    NTSTATUS Load(bool initial);
    CUacEntity* terminal_;
    ULONG typeIndex_;
};
