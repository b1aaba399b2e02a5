// The HVB1 render stream on a simulated HVB1 headset: the client writes
// eight channels, the device receives the first two of each frame through
// the per-stream limiter (256 frames late, bit-exact while the signal stays
// below the ceiling), and the client's position moves by what it wrote; a
// second run starts from silence. Without its limiter the stream runs
// unlimited and undelayed. The frame compaction is checked on its own for
// every sample width.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/effects/effects_pool_tags.h"
#include "driver/usb/hvb1_render_stream.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "sim/descriptor_builder.h"
#include "sim/models.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/fake_engine.h"

namespace hvb1_render_test {
namespace {

using Ms = std::chrono::milliseconds;
namespace uac = sim::uac;

constexpr UCHAR kRenderEndpoint = 0x01;
constexpr ULONG kWavePriority = 3;
constexpr ULONG kClientChannels = 8;
constexpr ULONG kLimiterDelayFrames = 256;
constexpr DWORD kSevenOneMask = 0x63F;  // what the engine offers, whatever the device's interface says

// The HVB1 headset without its effect switches (so the render engine runs no
// unit) and with a second, 24-bit render setting beside the 16-bit one.
sim::HeadsetModel PlainHvb1Headset() {
    sim::HeadsetModel model = sim::Hvb1Headset();
    sim::ConfigurationBuilder b;
    b.Interface(0, 0, uac::kAudioClass, uac::kAudioControl, uac::kProtocolUac1)
        .Uac1Header({1, 2})
        .Uac1InputTerminal(1, uac::kUsbStreaming, 2, 0x0003)
        .Uac1FeatureUnit(2, 1, 1, {0x01, 0x02, 0x02})
        .Uac1OutputTerminal(3, uac::kHeadphones, 2)
        .Uac1InputTerminal(4, uac::kMicrophone, 1, 0x0000)
        .Uac1FeatureUnit(5, 4, 1, {0x03, 0x00})
        .Uac1OutputTerminal(6, uac::kUsbStreaming, 5)
        .Endpoint(0x83, 0x03, 2, 32);
    b.Interface(1, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Interface(1, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(1, 0x0001)
        .Uac1FormatTypeI(2, 2, 16, {48000})
        .AudioEndpoint(kRenderEndpoint, 0x09, 49 * 4, 1)
        .Uac1AsEndpoint(0x01)
        .Interface(1, 2, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(1, 0x0001)
        .Uac1FormatTypeI(2, 3, 24, {48000})
        .AudioEndpoint(kRenderEndpoint, 0x09, 49 * 6, 1)
        .Uac1AsEndpoint(0x01)
        .Interface(2, 0, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Interface(2, 1, uac::kAudioClass, uac::kAudioStreaming, 0)
        .Uac1AsGeneral(6, 0x0001)
        .Uac1FormatTypeI(1, 2, 16, {48000})
        .AudioEndpoint(0x82, 0x05, 49 * 2, 1)
        .Uac1AsEndpoint(0x01);
    model.configuration = b.Finish();
    model.prepare = nullptr;
    return model;
}

// A quiet sample of frame n, channel c, every one different: at most 1/8 of
// full scale, using every bit of the width.
std::int32_t QuietSample(ULONG bits, std::uint64_t n, ULONG c) {
    const std::uint64_t span = std::uint64_t{1} << (bits - 3);
    return static_cast<std::int32_t>((n * 7919 + c * 104729 + 13) % span) - static_cast<std::int32_t>(span / 2);
}

// The client of the data path: writes its frames into every fill record and
// keeps the byte counts of the fill and done records.
struct Client {
    ULONG bits = 16;
    std::mutex lock;
    std::uint64_t framesWritten = 0;
    std::vector<ULONG> fills;
    std::vector<ULONG> dones;

    static VOID Routine(PVOID context, PVOID argument1, PVOID) {
        auto* self = static_cast<Client*>(context);
        const auto* record = static_cast<const CyclicControlRecord*>(argument1);
        std::lock_guard guard(self->lock);
        if (record->type == static_cast<ULONG>(CyclicRecordType::Done)) self->dones.push_back(record->doneBytes);
        if (record->type != static_cast<ULONG>(CyclicRecordType::Fill)) return;
        self->fills.push_back(record->bytes);
        const ULONG sampleBytes = self->bits / 8;
        auto* out = static_cast<UCHAR*>(record->buffer);
        const ULONG frames = record->bytes / (sampleBytes * kClientChannels);
        for (ULONG f = 0; f < frames; ++f, ++self->framesWritten) {
            for (ULONG c = 0; c < kClientChannels; ++c) {
                const std::int32_t sample = QuietSample(self->bits, self->framesWritten, c);
                for (ULONG b = 0; b < sampleBytes; ++b) *out++ = static_cast<UCHAR>(sample >> (8 * b));
            }
        }
    }
};

class Hvb1RenderStreamTest : public ::testing::Test {
protected:
    void Plug() {
        ASSERT_EQ(driver_.PlugHeadset(PlainHvb1Headset()), STATUS_SUCCESS);
        for (ULONG i = 0; render_ == nullptr; ++i) {
            IStreamEngine* engine = nullptr;
            ASSERT_EQ(AdapterRecordOf(driver_.Fdo())->adapter->GetEngine(i, &engine), STATUS_SUCCESS);
            if (engine->GetDirection() == kEngineDirectionRender)
                render_ = dynamic_cast<CHvb1RenderStream*>(static_cast<CStreamEngine*>(engine));
            ASSERT_TRUE(engine->GetDirection() != kEngineDirectionRender || render_ != nullptr);
        }
        for (ULONG i = 0; i < render_->GetEntityCount(); ++i) {
            IAudioNode* entity = nullptr;
            ASSERT_EQ(render_->GetEntity(i, &entity), STATUS_SUCCESS);
            ASSERT_NE(entity->GetKind(), kNodeKindEffect);  // the stream runs no unit
        }
    }
    // Streams for `duration` as a wave stream does: open, prepare, start,
    // then stop, release, close.
    void Stream(ULONG bits, Ms duration) {
        client_.bits = bits;
        WAVEFORMATEXTENSIBLE format = fakes::ExtensibleFormat(kClientChannels, bits, 48000, KSDATAFORMAT_SUBTYPE_PCM);
        format.dwChannelMask = kSevenOneMask;
        EngineClient* client = nullptr;
        ASSERT_EQ(render_->OpenClient(kWavePriority, &format, 5, 3, &Client::Routine, &client_, &client),
                  STATUS_SUCCESS);
        ULONG milliseconds = 0, frame = 0;
        EXPECT_EQ(render_->PrepareClient(client->key, &milliseconds, &frame), STATUS_SUCCESS);
        EXPECT_EQ(render_->Start(client->key, frame + 2, &milliseconds, nullptr), STATUS_SUCCESS);
        clock().Advance(duration);
        render_->Stop(client->key, nullptr);
        render_->ReleaseClient(client->key);
        EXPECT_EQ(render_->CloseClient(client->key), STATUS_SUCCESS);
    }
    std::vector<std::int32_t> DeviceChannel(UCHAR channel) {
        std::lock_guard guard(driver_.Headset()->Lock());
        return driver_.Headset()->Sink(kRenderEndpoint).Channel(channel);
    }
    std::vector<size_t> DevicePacketBytes() {
        std::lock_guard guard(driver_.Headset()->Lock());
        std::vector<size_t> sizes;
        for (const auto& packet : driver_.Headset()->Sink(kRenderEndpoint).Packets()) sizes.push_back(packet.bytes.size());
        return sizes;
    }
    void TearDown() override {
        driver_.Remove();
        clock().Settle();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }
    kernel::Clock& clock() { return machine_.Get<kernel::Clock>(); }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    fakes::DriverUnderPnp driver_{machine_};
    Client client_;
    CHvb1RenderStream* render_ = nullptr;  // the HAL holds it
};

// 48 kHz, 16-bit, 5 ms per request at full speed: the client fills 48 frames
// of 16 bytes per packet, the device receives 48 frames of 4 bytes, and each
// done record gives the client's 3840 bytes back.
TEST_F(Hvb1RenderStreamTest, TheDeviceGetsTwoOfEightChannelsAndTheClientItsBytes) {
    Plug();
    Stream(16, Ms(100));
    std::lock_guard guard(client_.lock);
    ASSERT_GE(client_.fills.size(), 10u);
    ASSERT_GE(client_.dones.size(), 10u);
    for (ULONG bytes : client_.fills) EXPECT_EQ(bytes, 5u * 48 * 16);
    for (ULONG bytes : client_.dones) EXPECT_EQ(bytes, 3840u);
    const std::vector<size_t> packets = DevicePacketBytes();
    ASSERT_GE(packets.size(), 50u);
    for (size_t bytes : packets) EXPECT_EQ(bytes, 48u * 4);
}

struct DelayRow {
    const char* name;
    ULONG bits;
    bool limiterRings;  // false: the render engine's limiter cannot have its rings
    ULONG delayFrames;
};

// With no unit and a quiet signal the limiter changes nothing but the time:
// the device's two channels are the client's first two, 256 frames late,
// sample for sample. A limiter whose Init failed is not run: the stream
// passes unlimited and undelayed.
TEST_F(Hvb1RenderStreamTest, TheFirstTwoChannelsArriveBitExact) {
    const DelayRow rows[] = {
        {"16-bit", 16, true, kLimiterDelayFrames},
        {"24-bit", 24, true, kLimiterDelayFrames},
        {"16-bit, the limiter without its rings", 16, false, 0},
    };
    for (const DelayRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The render interface comes first: its engine's limiter asks first.
        if (!row.limiterRings) machine_.Get<kernel::PoolLedger>().FailNthAllocationOfTag(effects_tags::kLimiterRings, 1);
        Plug();
        machine_.Get<kernel::PoolLedger>().ClearInjectedFailures();
        EXPECT_EQ(render_->HasLimiter(), row.limiterRings);
        Stream(row.bits, Ms(200));
        for (UCHAR channel : {0, 1}) {
            const std::vector<std::int32_t> device = DeviceChannel(channel);
            ASSERT_GT(device.size(), 4 * kLimiterDelayFrames);
            ASSERT_LE(device.size(), client_.framesWritten + row.delayFrames);
            size_t wrong = 0;
            for (size_t i = 0; i < device.size(); ++i) {
                const std::int32_t expected = i < row.delayFrames ? 0 : QuietSample(row.bits, i - row.delayFrames, channel);
                if (device[i] != expected && wrong++ < 3)
                    ADD_FAILURE() << "channel " << int(channel) << " frame " << i << ": " << device[i] << ", not "
                                  << expected;
            }
        }
        driver_.Remove();
        render_ = nullptr;
        client_.framesWritten = 0;
        ASSERT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
    }
}

// A stream run again starts from silence: the 256 frames the limiter held
// when the first run halted are not played into the second.
TEST_F(Hvb1RenderStreamTest, ARunAgainStartsFromSilence) {
    Plug();
    Stream(16, Ms(100));
    const size_t firstRun = DeviceChannel(0).size();
    ASSERT_GT(firstRun, kLimiterDelayFrames);
    client_.framesWritten = 0;
    Stream(16, Ms(100));
    const std::vector<std::int32_t> device = DeviceChannel(0);
    ASSERT_GT(device.size(), firstRun + 2 * kLimiterDelayFrames);
    for (size_t i = firstRun; i < device.size(); ++i) {
        const size_t n = i - firstRun;
        const std::int32_t expected = n < kLimiterDelayFrames ? 0 : QuietSample(16, n - kLimiterDelayFrames, 0);
        ASSERT_EQ(device[i], expected) << "frame " << n << " of the second run";
    }
}

struct CompactionRow {
    const char* name;
    WORD channels;
    WORD blockAlign;
    ULONG deviceFrameBytes;  // what the device gets of each frame
};

// The first two samples of every frame move to the start, whatever their
// width; a frame without two whole samples stays as it is.
TEST(Hvb1FrameCompaction, KeepsTheFirstTwoSamplesOfEveryWidth) {
    const CompactionRow rows[] = {
        {"8 channels of 16 bits", 8, 16, 4},
        {"8 channels of 24 bits", 8, 24, 6},
        {"8 channels of 32 bits", 8, 32, 8},
        {"8 channels of 8 bits", 8, 8, 2},
        {"8 channels in 40-bit slots", 8, 40, 10},
        {"6 channels of 16 bits", 6, 12, 4},
        {"stereo: nothing moves", 2, 4, 4},
        {"mono: no two samples", 1, 2, 2},
        {"a block that is no whole number of samples", 8, 17, 17},
    };
    constexpr ULONG kFrames = 5;
    for (const CompactionRow& row : rows) {
        SCOPED_TRACE(row.name);
        WAVEFORMATEX format{};
        format.nChannels = row.channels;
        format.nBlockAlign = row.blockAlign;
        const CHvb1RenderStream::FrameBytes frames = CHvb1RenderStream::FrameBytesOf(format);
        EXPECT_EQ(frames.client, row.blockAlign);
        EXPECT_EQ(frames.device, row.deviceFrameBytes);
        std::vector<BYTE> block(kFrames * row.blockAlign);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(i);
        const std::vector<BYTE> original = block;
        ASSERT_EQ(CHvb1RenderStream::KeepFirstTwoChannels(block.data(), static_cast<ULONG>(block.size()), frames),
                  kFrames * row.deviceFrameBytes);
        for (ULONG f = 0; f < kFrames; ++f)
            for (ULONG b = 0; b < row.deviceFrameBytes; ++b)
                EXPECT_EQ(block[f * row.deviceFrameBytes + b], original[f * row.blockAlign + b]) << f << ' ' << b;
    }
}

}  // namespace
}  // namespace hvb1_render_test
