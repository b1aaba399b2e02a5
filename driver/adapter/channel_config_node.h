#pragma once
// The channel-configuration node: a list of configuration codes, one current,
// a flag raised by every real change, and the nodes that follow the output's
// configuration (told through SetEndpointType).
#include <atomic>

#include "driver/adapter/audio_node.h"
#include "driver/adapter/listener_list.h"

class CChannelConfigNode : public CAudioNode, public IChannelConfig {
public:
    CChannelConfigNode(PUNKNOWN outerUnknown, ULONG id);

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    NTSTATUS GetCurrent(PULONG value) override;
    ULONG GetCount() override { return count_; }
    NTSTATUS GetList(PULONG count, PULONG values) override;
    // A code not in the list: STATUS_INVALID_PARAMETER. The current one:
    // success, nothing else. Otherwise it becomes current, the changed flag is
    // raised and every listener hears SetEndpointType(value, null); the first
    // failure is the result.
    NTSTATUS Select(ULONG value) override;
    ULONG IsChanged() override { return changed_.load(std::memory_order_relaxed); }
    void ClearChanged() override { changed_.store(0, std::memory_order_relaxed); }
    NTSTATUS AddListener(INodeEndpointType* listener) override;
    // A layer that takes its streams back (the streaming fuzzer's kept
    // control part) lets go of the listeners they added: those after the
    // first `kept`.
    ULONG ListenerCount() const { return listeners_.Count(); }
    void DropListenersAfter(ULONG kept) { listeners_.DropAfter(kept); }
    // 1 to 5 codes; the first becomes current.
    NTSTATUS Init(ULONG sourceId, ULONG count, const ULONG* values) override;

protected:
    // For derived nodes whose configuration lives on a device: the current
    // code set without a listener hearing of it, the changed flag raised,
    // and every listener told of `value` with `callbackObject`.
    void StoreCurrent(ULONG value) { current_.store(value, std::memory_order_relaxed); }
    ULONG Current() const { return current_.load(std::memory_order_relaxed); }
    void RaiseChanged() { changed_.store(1, std::memory_order_relaxed); }
    bool Offers(ULONG value) const;
    NTSTATUS NotifyListeners(ULONG value, PCALLBACK_OBJECT callbackObject);

private:
    static constexpr ULONG kMaxConfigurations = 5;
    PoolArray<ULONG> values_;
    ULONG count_;
    // Read by format look-ups on their own threads while a switch or a
    // device-side re-read stores it: one atomic 32-bit value.
    std::atomic<ULONG> current_{0};
    // Raised by a switch or the status path's re-read, taken by the filters'
    // re-registration: atomic as the current code is.
    std::atomic<ULONG> changed_{0};
    ListenerList<INodeEndpointType> listeners_;
};
