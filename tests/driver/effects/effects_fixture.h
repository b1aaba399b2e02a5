#pragma once
// What the effect-engine tests share: one machine whose pool ledger must be
// back to zero at the end of every test, stream formats, and planar channel
// buffers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/portcls/ks_types.h"
#include "tests/driver/adapter/bases/node_test_support.h"

namespace effects_test {

constexpr ULONG kOwnerTag = node_test::kObjectTag;
using EffectsTest = node_test::PoolCheckedTest;

// Objects the driver allocates from pool with their class new, owned.
template <typename T>
struct PoolDelete {
    void operator()(T* object) const { delete object; }
};
template <typename T>
using PoolPtr = std::unique_ptr<T, PoolDelete<T>>;
template <typename T>
PoolPtr<T> MakePoolObject() {
    return PoolPtr<T>(new (NonPagedPool, kOwnerTag) T);
}

// Names parameterised rows by their `name` field.
struct RowName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

inline WAVEFORMATEXTENSIBLE PcmFormat(WORD channels, DWORD rate = 48000) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_PCM;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = 16;
    format.Format.nBlockAlign = static_cast<WORD>(2 * channels);
    format.Format.nAvgBytesPerSec = rate * format.Format.nBlockAlign;
    return format;
}

// Non-interleaved channels of equal length.
struct Planar {
    Planar(size_t channels, size_t frames) : samples(channels, std::vector<float>(frames, 0.0f)) {}
    // The pointer array a processor takes, at the frames from `offset` on.
    std::vector<float*> At(size_t offset) {
        std::vector<float*> result;
        for (auto& channel : samples) result.push_back(channel.data() + offset);
        return result;
    }
    std::vector<std::vector<float>> samples;
};

}  // namespace effects_test
