#pragma once
// Input and output terminals: the endpoint types a terminal may take (one of
// them current), its jack records and its pin category and name.
#include <atomic>

#include "driver/adapter/audio_node.h"

class CTerminalNode : public CAudioNode, public IAudioTerminal {
public:
    CTerminalNode(PUNKNOWN outerUnknown, ULONG id, ULONG kind);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS GetType(PULONG type) override;
    ULONG GetTypeCount() override { return typeCount_; }
    NTSTATUS GetTypes(PULONG count, PULONG types) override;
    NTSTATUS SelectType(ULONG type) override;
    NTSTATUS GetJackCount(PULONG count) override;
    NTSTATUS GetJacks(ULONG bytes, PVOID jacks) override;
    NTSTATUS GetPinInfo(TerminalPinInfo* info) override;
    // 1 to 5 types; jacks may be none. The first type becomes current. A
    // failure keeps what the terminal held.
    NTSTATUS Init(ULONG sourceId, ULONG typeCount, const ULONG* types, ULONG jackCount,
                  const JackRecord* jacks) override;

protected:
    static constexpr ULONG kMaxTypes = 5;
    NTSTATUS StoreTypesAndJacks(ULONG typeCount, const ULONG* types, ULONG jackCount, const JackRecord* jacks);
    PoolArray<JackRecord>& Jacks() { return jacks_; }
    TerminalPinInfo pinInfo_;

private:
    PoolArray<ULONG> types_;
    ULONG typeCount_;
    // Read by the wave filters' format requests while the status thread
    // reloads the terminal: single aligned loads and stores.
    std::atomic<ULONG> currentType_{0};
    PoolArray<JackRecord> jacks_;
    ULONG jackCount_;
};

// An input terminal has no source.
class CInputTerminal : public CTerminalNode {
public:
    CInputTerminal(PUNKNOWN outerUnknown, ULONG id);
    NTSTATUS Init(ULONG sourceId, ULONG typeCount, const ULONG* types, ULONG jackCount,
                  const JackRecord* jacks) override;
};

class COutputTerminal : public CTerminalNode {
public:
    COutputTerminal(PUNKNOWN outerUnknown, ULONG id);
};
