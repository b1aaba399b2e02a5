#pragma once
// What the virtualiser tests share: the effect tests' pool-checked machine
// with the signal-processing kit's memory taken from that pool (as the driver
// has it), and random planar input.
#include <random>
#include <vector>

#include "driver/effects/dsp_host_memory.h"
#include "tests/driver/effects/effects_fixture.h"

namespace virtualizer_test {

using effects_test::Planar;
using effects_test::PoolPtr;

// A driver object from pool with its class new, as its owner makes it.
template <typename T, typename... Arguments>
PoolPtr<T> MakePoolObject(Arguments... arguments) {
    return PoolPtr<T>(new (NonPagedPool, effects_test::kOwnerTag) T(arguments...));
}

class VirtualizerTest : public effects_test::EffectsTest {
protected:
    void SetUp() override { previous_ = dsp::InstallMemoryCallbacks(&DspHostMemoryCallbacks()); }
    void TearDown() override {
        dsp::InstallMemoryCallbacks(previous_);
        effects_test::EffectsTest::TearDown();
    }

private:
    const dsp::MemoryCallbacks* previous_ = nullptr;
};

inline std::vector<std::vector<float>> RandomChannels(size_t channels, size_t frames, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
    for (auto& channel : out)
        for (float& x : channel) x = sample(random);
    return out;
}

}  // namespace virtualizer_test
