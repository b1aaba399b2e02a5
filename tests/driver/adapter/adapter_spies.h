/*
 * Gives tests audio nodes and processing units that record how the tested code uses them. A test
 * builds a spy from a config or a function, hands it over and then reads back what happened, from
 * the shared log for nodes and from public counters for units. The config decides which interfaces
 * a node answers, so one class can play several parts. Both factories return a spy with a
 * reference held for the test. Helpers supply simple processing functions and count callback
 * notifications.
 */
#pragma once
// Spy objects for the HAL and stream engine tests: a node that can also be a
// selector, a selector input, a processing unit and an engine-attach target,
// and a processing unit whose behaviour a test picks. Every call they get is
// written to a shared log.
#include <xmmintrin.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/adapter/driver_object.h"
#include "driver/adapter/engine_attach.h"
#include "driver/adapter/node_interfaces.h"

namespace adapter_test {

// Both spies are allocated under this one tag, so their pool blocks count together.
constexpr ULONG kSpyTag = kernel::PoolTag("Spy ");

using SpyLog = std::vector<std::string>;

// With the defaults a node answers IUnknown and IAudioNode only; the two flags, the selector kind
// and attachId each open one more interface.
struct SpyNodeConfig {
    ULONG id = 0;
    ULONG kind = kNodeKindVolume;
    std::vector<ULONG> sources;
    bool selectorInput = false;  // answers ISelectorInput
    bool audioUnit = false;      // answers IAudioUnit
    // Kept as a pointer and read at later queries, so the IID must outlive the node.
    const IID* attachId = nullptr;  // answers this engine-attach id
    NTSTATUS applyResult = STATUS_SUCCESS;
    ULONG selection = 1;  // a selector's current input
};

class SpyNode : public CUnknown,
                public IAudioNode,
                public ISelectorInput,
                public IAudioMux,
                public IAudioUnit,
                public ICaptureEngineAttach,
                public IRenderEngineAttach {
public:
    // With one reference, which the test releases.
    static SpyNode* Make(SpyNodeConfig config, SpyLog* log) {
        auto* node = new (NonPagedPool, kSpyTag) SpyNode(std::move(config), log);
        node->AddRef();
        return node;
    }
    ~SpyNode() override {
        // Pays back the reference AddListener took for each entry; a listener added twice is
        // released twice.
        for (ISelectorInput* listener : listeners_) listener->Release();
    }

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override {
        // Each interface is a separate base with its own address, so the cast must name the one
        // asked for. IUnknown goes through IAudioNode every time, which gives the node one stable
        // identity.
        if (iid == IID_IUnknown || iid == IID_IAudioNode) return AnswerInterface(static_cast<IAudioNode*>(this), object);
        if (iid == IID_ISelectorInput && config_.selectorInput)
            return AnswerInterface(static_cast<ISelectorInput*>(this), object);
        if (iid == IID_IAudioMux && config_.kind == kNodeKindSelector)
            return AnswerInterface(static_cast<IAudioMux*>(this), object);
        if (iid == IID_IAudioUnit && config_.audioUnit) return AnswerInterface(static_cast<IAudioUnit*>(this), object);
        if (config_.attachId != nullptr && iid == *config_.attachId) {
            // An attach id other than the render one is answered with the capture interface, so
            // attachId should name one of these two.
            if (iid == IID_IRenderEngineAttach) return AnswerInterface(static_cast<IRenderEngineAttach*>(this), object);
            return AnswerInterface(static_cast<ICaptureEngineAttach*>(this), object);
        }
        return AnswerNoInterface(object);
    }

    // IAudioNode
    ULONG GetId() override { return config_.id; }
    ULONG GetKind() override { return config_.kind; }
    ULONG GetSourceCount() override { return static_cast<ULONG>(config_.sources.size()); }
    NTSTATUS GetSourceIds(PULONG count, PULONG ids) override {
        if (count == nullptr || ids == nullptr) return STATUS_INVALID_PARAMETER;
        // On entry the count is the caller's room, on return the number copied: with two sources,
        // room for 8 becomes 2, while room for 1 stays 1 and gets the first id only.
        if (*count > config_.sources.size()) *count = static_cast<ULONG>(config_.sources.size());
        for (ULONG i = 0; i < *count; ++i) ids[i] = config_.sources[i];
        return STATUS_SUCCESS;
    }
    NTSTATUS ApplyAll(ULONG index) override {
        // Logged before the configured result is returned, so a failing apply leaves its entry
        // too.
        Log("ApplyAll(" + std::to_string(index) + ")");
        return config_.applyResult;
    }
    NTSTATUS SaveAll() override { return STATUS_SUCCESS; }
    NTSTATUS Start() override {
        Log("Start");
        // Start and Stop both fail once logged, so a test can see what the caller does after a
        // node has refused.
        return STATUS_UNSUCCESSFUL;
    }
    NTSTATUS Stop() override {
        Log("Stop");
        return STATUS_UNSUCCESSFUL;
    }
    NTSTATUS SetSourceIds(ULONG, const ULONG*) override { return STATUS_NOT_IMPLEMENTED; }

    // ISelectorInput
    NTSTATUS SelectionChanging(ULONG, ULONG) override { return STATUS_SUCCESS; }
    NTSTATUS SetSelectedInput(ULONG selection) override {
        Log("SetSelectedInput(" + std::to_string(selection) + ")");
        return STATUS_SUCCESS;
    }
    NTSTATUS SetInputNumber(ULONG input) override {
        Log("SetInputNumber(" + std::to_string(input) + ")");
        return STATUS_SUCCESS;
    }

    // IAudioMux
    NTSTATUS GetSelection(PULONG selection) override {
        *selection = config_.selection;
        return STATUS_SUCCESS;
    }
    NTSTATUS Select(ULONG) override { return STATUS_NOT_IMPLEMENTED; }
    NTSTATUS GetInputCount(PULONG count) override {
        *count = GetSourceCount();
        return STATUS_SUCCESS;
    }
    NTSTATUS AddListener(ISelectorInput* listener) override {
        // The log names the listener by its node id. The query's result is not tested, so a
        // listener must answer IAudioNode, as every SpyNode does.
        IAudioNode* node = nullptr;
        listener->QueryInterface(IID_IAudioNode, reinterpret_cast<PVOID*>(&node));
        Log("AddListener(" + std::to_string(node->GetId()) + ")");
        node->Release();
        // The query's reference has been given back; this one is kept until the destructor, so a
        // listener lives at least as long as this node.
        listener->AddRef();
        listeners_.push_back(listener);
        return STATUS_SUCCESS;
    }

    // IAudioUnit: an identity unit
    NTSTATUS Reserved1() override { return STATUS_SUCCESS; }
    NTSTATUS Reserved2() override { return STATUS_SUCCESS; }
    NTSTATUS SetFormat(const WAVEFORMATEXTENSIBLE*) override { return STATUS_SUCCESS; }
    NTSTATUS ResetLimiters() override { return STATUS_SUCCESS; }
    NTSTATUS Process(const WAVEFORMATEXTENSIBLE*, PVOID, ULONG) override { return STATUS_SUCCESS; }
    NTSTATUS Reset() override { return STATUS_SUCCESS; }

    // Engine attach
    NTSTATUS AttachEngine(IStreamEngine* engine) override {
        // The pointer's value would differ from run to run, so the entry tells only an engine from
        // null.
        Log(engine != nullptr ? "AttachEngine(engine)" : "AttachEngine(null)");
        return STATUS_SUCCESS;
    }
    NTSTATUS AttachEngine(ULONG value) override {
        Log("AttachEngine(" + std::to_string(value) + ")");
        return STATUS_SUCCESS;
    }

private:
    SpyNode(SpyNodeConfig config, SpyLog* log) : CUnknown(nullptr), config_(std::move(config)), log_(log) {}
    void Log(const std::string& what) {
        // The id goes in front, so entries of several nodes in one log stay apart: Start on node 7
        // gives "7.Start". Without a log nothing is recorded.
        if (log_ != nullptr) log_->push_back(std::to_string(config_.id) + "." + what);
    }

    SpyNodeConfig config_;
    // Not owned: it must outlive the node, which can log for as long as someone holds a reference.
    SpyLog* log_;
    std::vector<ISelectorInput*> listeners_;
};

// A processing unit whose Process runs `process` on each chunk.
class SpyUnit : public CUnknown, public IAudioUnit {
public:
    using ProcessFunction = std::function<NTSTATUS(const WAVEFORMATEXTENSIBLE&, PVOID data, ULONG frames)>;

    static SpyUnit* Make(ProcessFunction process, std::function<void()> onDestroy = {}) {
        auto* unit = new (NonPagedPool, kSpyTag) SpyUnit(std::move(process), std::move(onDestroy));
        unit->AddRef();
        return unit;
    }
    ~SpyUnit() override {
        // Calling an empty std::function throws, so the optional hook is tested first.
        if (onDestroy_) onDestroy_();
    }

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override {
        if (iid == IID_IUnknown || iid == IID_IAudioUnit) return AnswerInterface(static_cast<IAudioUnit*>(this), object);
        return AnswerNoInterface(object);
    }

    NTSTATUS Reserved1() override { return STATUS_SUCCESS; }
    NTSTATUS Reserved2() override { return STATUS_SUCCESS; }
    NTSTATUS SetFormat(const WAVEFORMATEXTENSIBLE*) override { return STATUS_SUCCESS; }
    NTSTATUS ResetLimiters() override { return STATUS_SUCCESS; }
    NTSTATUS Process(const WAVEFORMATEXTENSIBLE* format, PVOID data, ULONG frames) override {
        ++calls;
        // Read before the test's function runs, since float arithmetic in there could set status
        // bits in this register. Only the latest call's value is kept.
        mxcsrSeen = _mm_getcsr();
        framesSeen.push_back(frames);
        // The function is called without a test for empty, so Make needs a real one; Identity()
        // serves when the samples do not matter.
        return process_(*format, data, frames);
    }
    NTSTATUS Reset() override { return STATUS_SUCCESS; }

    int calls = 0;
    unsigned mxcsrSeen = 0;
    // One entry for each call, in order, which shows how a buffer was cut into chunks.
    std::vector<ULONG> framesSeen;

private:
    SpyUnit(ProcessFunction process, std::function<void()> onDestroy)
        : CUnknown(nullptr), process_(std::move(process)), onDestroy_(std::move(onDestroy)) {}

    ProcessFunction process_;
    std::function<void()> onDestroy_;
};

// Applies `change` to every float sample of every channel buffer.
inline SpyUnit::ProcessFunction EachSample(std::function<float(float)> change) {
    return [change](const WAVEFORMATEXTENSIBLE& format, PVOID data, ULONG frames) {
        // The data is an array of pointers, one float buffer for each channel, not interleaved
        // samples. The change is made in place.
        auto** channels = static_cast<float**>(data);
        for (ULONG c = 0; c < format.Format.nChannels; ++c)
            for (ULONG f = 0; f < frames; ++f) channels[c][f] = change(channels[c][f]);
        return STATUS_SUCCESS;
    };
}

// Registers a counting routine through `owner` (a HAL or an engine),
// notifies `object` while it is registered and again after it was
// unregistered; returns how many notifications reached it.
template <typename Owner>
int NotificationsWhileRegistered(Owner* owner, PCALLBACK_OBJECT object) {
    // The routine counts into this local through its context pointer. One is the count to expect:
    // 0 means no notification arrived, 2 that unregistering did not stop them, and -1 that
    // registering or unregistering failed.
    int calls = 0;
    PVOID registration = nullptr;
    if (!NT_SUCCESS(owner->RegisterCallback([](PVOID context, PVOID, PVOID) { ++*static_cast<int*>(context); },
                                            &calls, &registration)))
        return -1;
    ExNotifyCallback(object, nullptr, nullptr);
    if (!NT_SUCCESS(owner->UnregisterCallback(registration))) return -1;
    ExNotifyCallback(object, nullptr, nullptr);
    return calls;
}

inline SpyUnit::ProcessFunction Identity() {
    return [](const WAVEFORMATEXTENSIBLE&, PVOID, ULONG) { return STATUS_SUCCESS; };
}

}  // namespace adapter_test
