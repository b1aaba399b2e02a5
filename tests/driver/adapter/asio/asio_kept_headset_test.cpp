// The ASIO request fuzzer keeps one headset plugged for its whole run and
// puts back what each input changed. Every script, run on that kept headset
// after any other, must answer step for step as on a headset plugged fresh
// on a machine of its own; after each, a probe that asks every device-wide
// setting must too, so a setting left behind shows even when the next
// script never asks for it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/adapter/asio_layout.h"
#include "fuzz/driver/adapter/asio_requests/asio_script.h"

namespace {

// Indices into the fuzzer's request codes.
enum Code : uint8_t {
    kGetChannels = 1,
    kGetSampleTypes = 3,
    kGetLatencyList = 4,
    kIsBufferOwned = 6,
    kSetSampleType = 7,
    kSetLatency = 8,
    kGetLatencies = 9,
    kGetSampleRate = 10,
    kSetSampleRate = 12,
    kGetBufferSize = 13,
    kSetMode = 20,
    kGetMode = 21,
};

// A script of one host process, built step by step.
class ScriptBuilder {
public:
    ScriptBuilder() : bytes_{0} {}
    ScriptBuilder& Ask(Code code, uint8_t outputLength) { return Send(code, {}, outputLength); }
    ScriptBuilder& Set(Code code, ULONG value) {
        return Send(code, {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}, 0);
    }
    // A data-path record on engine `engine`: 0 fill, 1 captured, 2 done, 3 format change.
    ScriptBuilder& Publish(uint8_t engine, uint8_t type, uint16_t bytes) {
        bytes_.insert(bytes_.end(), {uint8_t(2 | engine << 3 | type << 4), uint8_t(bytes), uint8_t(bytes >> 8)});
        return *this;
    }
    ScriptBuilder& Map(uint16_t frames, uint8_t channels) {
        bytes_.insert(bytes_.end(), {4, uint8_t(frames), uint8_t(frames >> 8), channels});
        return *this;
    }
    ScriptBuilder& Start() { return Step(5); }
    // The device leaves D0 and stays away until the script ends.
    ScriptBuilder& StayAway() { return Step(7 | 8); }
    ScriptBuilder& Step(uint8_t step) {
        bytes_.push_back(step);
        return *this;
    }
    std::vector<uint8_t> Bytes() const { return bytes_; }

private:
    ScriptBuilder& Send(Code code, std::vector<uint8_t> input, uint8_t outputLength) {
        bytes_.insert(bytes_.end(), {0, code, uint8_t(input.size()), outputLength});
        bytes_.insert(bytes_.end(), input.begin(), input.end());
        return *this;
    }
    std::vector<uint8_t> bytes_;
};

struct ScriptRow {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<ScriptRow> Rows() {
    std::vector<ScriptRow> rows = {
        {"every setting changed",
         ScriptBuilder()
             .Set(kSetSampleRate, 44100)
             .Set(kSetLatency, 1)
             .Set(kSetSampleType, asio::kInt24)
             .Set(kSetMode, asio::kModePcm)
             .Bytes()},
        {"settings changed while streaming, then away",
         ScriptBuilder()
             .Map(256, 0x11)
             .Start()
             .Set(kSetLatency, 6)
             .Set(kSetSampleType, asio::kInt32)
             .Publish(0, 0, 2048)
             .Publish(1, 1, 512)
             .Publish(0, 3, 0)
             .StayAway()
             .Bytes()},
        {"records with no host streaming", ScriptBuilder().Publish(1, 1, 4000).Publish(0, 2, 64).Bytes()},
    };
    for (const auto& entry : std::filesystem::directory_iterator(ORV_ASIO_FUZZ_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        rows.push_back({entry.path().filename().string(),
                        {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}});
    }
    return rows;
}

// Every device-wide setting a host can read.
std::vector<uint8_t> Probe() {
    return ScriptBuilder()
        .Ask(kGetSampleRate, 4)
        .Ask(kGetLatencyList, sizeof(asio::LatencyList))
        .Ask(kGetSampleTypes, 40)
        .Ask(kGetLatencies, 8)
        .Ask(kGetBufferSize, sizeof(asio::BufferSize))
        .Ask(kGetChannels, sizeof(asio::ChannelsAnswer))
        .Ask(kIsBufferOwned, 4)
        .Ask(kGetMode, 4)
        .Bytes();
}

asio_fuzz::Transcript Fresh(const std::vector<uint8_t>& script) {
    asio_fuzz::Transcript transcript;
    EXPECT_TRUE(asio_fuzz::RunOnFreshMachine(script, &transcript));
    return transcript;
}

TEST(AsioKeptHeadset, EveryScriptAnswersAsOnAFreshHeadset) {
    const std::vector<ScriptRow> rows = Rows();
    ASSERT_GE(rows.size(), 6u);
    std::vector<asio_fuzz::Transcript> fresh;
    for (const ScriptRow& row : rows) fresh.push_back(Fresh(row.bytes));
    const asio_fuzz::Transcript freshProbe = Fresh(Probe());
    ASSERT_FALSE(freshProbe.empty());

    asio_fuzz::KeptHeadset kept;
    // Forward, then backward: each script follows another one.
    for (size_t turn = 0; turn < 2 * rows.size(); ++turn) {
        const size_t at = turn < rows.size() ? turn : 2 * rows.size() - 1 - turn;
        SCOPED_TRACE(rows[at].name);
        asio_fuzz::Transcript transcript;
        ASSERT_TRUE(kept.Run(rows[at].bytes, &transcript));
        EXPECT_FALSE(transcript.empty());
        EXPECT_EQ(transcript, fresh[at]);
        asio_fuzz::Transcript probe;
        ASSERT_TRUE(kept.Run(Probe(), &probe));
        EXPECT_EQ(probe, freshProbe);
    }
}

}  // namespace
