#pragma once
// The selector (mux): a 1-based choice among its sources, told to every node
// that feeds one of its inputs.
#include <atomic>

#include "driver/adapter/audio_node.h"
#include "driver/adapter/listener_list.h"

class CSelectorNode : public CAudioNode, public IAudioMux {
public:
    CSelectorNode(PUNKNOWN outerUnknown, ULONG id);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS GetSelection(PULONG selection) override;
    // 1 to the source count. Every listener hears SelectionChanging(n, old),
    // the selection becomes n, then every listener hears SetSelectedInput(n);
    // a failing listener does not keep the others from hearing it, and the
    // first failure is the result.
    NTSTATUS Select(ULONG selection) override;
    NTSTATUS GetInputCount(PULONG count) override;
    NTSTATUS AddListener(ISelectorInput* listener) override;

    // Runs twice: at build it creates the listener list (failure:
    // STATUS_UNSUCCESSFUL) and sets the sources; at the link step it only
    // copies the ids, whose count must be the one given at build.
    NTSTATUS SetSourceIds(ULONG count, const ULONG* ids) override;

protected:
    // The selection as the device reports it: no listener hears of it.
    void StoreSelection(ULONG selection) { selection_.store(selection, std::memory_order_relaxed); }

private:
    // Stored by the status thread's re-read while a KS request reads it: one
    // atomic 32-bit value, as the switch and level nodes keep theirs.
    std::atomic<ULONG> selection_{1};
    ListenerList<ISelectorInput> listeners_;
};
