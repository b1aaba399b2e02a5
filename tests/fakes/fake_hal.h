#pragma once
// A fake audio HAL on the real CAudioHal: its variant step builds real
// control nodes from a table, and a test publishes HAL event records on its
// callback object as the status thread does.
#include <vector>

#include "driver/adapter/audio_hal.h"

namespace fakes {

constexpr ULONG kFakeHalTag = kernel::PoolTag("FkHl");

// One node of the table; fields a kind does not use are ignored.
struct FakeNode {
    ULONG kind = kNodeKindVolume;
    ULONG id = 0;
    std::vector<ULONG> sources;
    ULONG channels = 2;
    std::vector<ULONG> types = {0};     // terminals
    std::vector<JackRecord> jacks;      // terminals
    LONG maximum = 0, minimum = -96 * 65536, step = 65536;  // levels
    std::vector<ULONG> configurations;  // channel configuration
    GUID identity{};                    // effect units; `channels` is their parameter count
    ULONG* parameterCalls = nullptr;    // effect units: counts GetParameters and SetParameters
};

class FakeHal : public CAudioHal {
public:
    // With one reference, which the caller releases.
    static FakeHal* Make(std::vector<FakeNode> table);

    NTSTATUS DetectCapabilities() override;
    // Publishes {type, second, node id, reserved, 0} as the HAL's status thread does.
    void PublishEvent(ULONG type, ULONG second, ULONG nodeId);

private:
    explicit FakeHal(std::vector<FakeNode> table) : CAudioHal(nullptr), table_(std::move(table)) {}
    NTSTATUS BuildNode(const FakeNode& row, IAudioNode** node);

    std::vector<FakeNode> table_;
};

}  // namespace fakes
