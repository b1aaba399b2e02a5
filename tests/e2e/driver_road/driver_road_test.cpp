// The whole road on one emulated machine in virtual time: the PnP manager
// loads and starts the driver over a fake HAL whose speaker and microphone
// engines run on the machine's clock; the KS client finds the filters by the
// enumeration interface, plays and records through the wave filters, and the
// device goes away mid-stream. Every pool block comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/pool_tags.h"
#include "driver/adapter/wave_pool_tags.h"
#include "platform/io/irp.h"
#include "platform/io/irp_wait.h"
#include "platform/io/object_manager.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/ks_client.h"
#include "platform/portcls/ks_guids.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/fake_engine.h"

namespace driver_road {
namespace {

using fakes::FakeEngine;
using std::chrono::milliseconds;

constexpr ULONG kSpeaker = 1;
constexpr ULONG kMicrophone = 7;
constexpr ULONG kBytesPerMillisecond = 192;  // 48 kHz, 16-bit stereo
constexpr ULONG kBytesPerSecond = 1000 * kBytesPerMillisecond;
constexpr ULONG kCyclicBufferBytes = 50 * kBytesPerMillisecond;
// The engine keeps 3 requests of 5 ms in flight: the stream starts reading
// that far behind the port's first data.
constexpr ULONG kPreRollBytes = 3 * 5 * kBytesPerMillisecond;

// Frames numbered 0, 1, 2 … in the left sample and counted down in the
// right: every frame of one second differs from every other.
std::vector<UCHAR> FrameRamp(ULONG bytes) {
    std::vector<UCHAR> ramp(bytes);
    for (ULONG frame = 0; frame < bytes / 4; ++frame) {
        const USHORT samples[2] = {static_cast<USHORT>(frame), static_cast<USHORT>(0xFFFF - frame)};
        std::memcpy(&ramp[frame * 4], samples, sizeof(samples));
    }
    return ramp;
}

// Successful allocations so far of every pool tag of the driver's adapter
// layer and of its fakes.
std::map<ULONG, uint64_t> DriverAllocations(const kernel::PoolLedger& ledger) {
    using namespace pool_tags;
    static constexpr ULONG kDriverTags[] = {
        kPtrListNode,       kHalLists,         kHalCallbackName,   kStreamEngine,      kNodeSources,
        kRegistryValue,     kUsbDeviceObject,  kUsbDevice,         kDescriptorCopy,    kStringDescriptor,
        kIniReader,         kIniBuffers,       kAsioThunk,         kSwitchValues,      kLevelValues,
        kSelectorListeners, kTerminalData,     kClockRates,        kSoftwareMute,      kTopologyMiniport,
        kPropertyTemporary, kWaveMiniport,     kCyclicBuffer,      fakes::kFakeHalTag, fakes::kFakeEngineClientTag,
    };
    std::map<ULONG, uint64_t> counts;
    for (ULONG tag : kDriverTags) counts[tag] = ledger.Usage(tag).allocations;
    return counts;
}

// A speaker engine (streaming input terminal 1 to speaker output terminal 2)
// and a microphone engine (microphone input terminal 3 to streaming output
// terminal 4), each offering 48 kHz 16-bit stereo PCM and running on the
// machine's clock.
class DriverRoad : public ::testing::Test {
protected:
    void SetUp() override {
        fakes::DevicePlan& plan = driver_.Plan();
        plan.nodes = {
            {.kind = kNodeKindInputTerminal, .id = 1, .types = {0}},
            {.kind = kNodeKindOutputTerminal, .id = 2, .sources = {1}, .types = {kSpeaker}},
            {.kind = kNodeKindInputTerminal, .id = 3, .types = {kMicrophone}},
            {.kind = kNodeKindOutputTerminal, .id = 4, .sources = {3}, .types = {0}},
        };
        plan.engines = {{kEngineDirectionRender, {1, 2}}, {kEngineDirectionCapture, {3, 4}}};
        ASSERT_EQ(driver_.LoadAndStart(), STATUS_SUCCESS);
        ASSERT_EQ(driver_.Hal().GetEngineCount(), 2u);
        for (ULONG i = 0; i < 2; ++i) {
            IStreamEngine* engine = nullptr;
            ASSERT_EQ(driver_.Hal().GetEngine(i, &engine), STATUS_SUCCESS);
            engines_[i] = static_cast<FakeEngine*>(engine);
            engines_[i]->SetPacing(fakes::Pacing::VirtualClock);  // no reference: the HAL keeps it
        }
    }
    void TearDown() override {
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) client_.Close(*it);
        driver_.Remove();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }

    io::PnpManager& pnp() { return machine_.Get<io::PnpManager>(); }
    kernel::Clock& clock() { return machine_.Get<kernel::Clock>(); }
    FakeEngine& Speaker() { return *engines_[0]; }
    FakeEngine& Microphone() { return *engines_[1]; }

    // The filter whose enumeration-interface link ends in `name`.
    HANDLE OpenFilter(const std::u16string& name) {
        for (const std::u16string& link : client_.ListFilters(GUID_DriverEnumerationInterface)) {
            if (!link.ends_with(u"\\" + name)) continue;
            HANDLE filter = nullptr;
            EXPECT_EQ(client_.OpenFilter(link, &filter), STATUS_SUCCESS);
            handles_.push_back(filter);
            return filter;
        }
        ADD_FAILURE() << "no enumeration link for the filter";
        return nullptr;
    }
    // The streaming pin at 48 kHz 16-bit stereo, as the audio stack asks for it.
    HANDLE OpenStereoPin(HANDLE filter) {
        KSDATARANGE_AUDIO range{};
        range.DataRange.FormatSize = sizeof(range);
        range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
        range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
        range.MaximumChannels = 2;
        range.MinimumBitsPerSample = range.MaximumBitsPerSample = 16;
        range.MinimumSampleFrequency = range.MaximumSampleFrequency = 48000;
        HANDLE pin = nullptr;
        EXPECT_EQ(client_.OpenPin(filter, 0, range.DataRange, &pin), STATUS_SUCCESS);
        if (pin != nullptr) handles_.push_back(pin);
        return pin;
    }
    // Queues one client buffer on the pin (render plays all of it, capture
    // fills it) and runs the pin.
    struct ClientBuffer {
        KSSTREAM_HEADER header{};
        io::UserProcess::AsyncRequest request;
    };
    void StreamAndRun(HANDLE pin, ULONG code, const UCHAR* data, ULONG bytes, ClientBuffer& buffer) {
        buffer.header.Data = const_cast<UCHAR*>(data);
        buffer.header.FrameExtent = bytes;
        buffer.header.DataUsed = code == IOCTL_KS_WRITE_STREAM ? bytes : 0;
        ASSERT_EQ(client_.SubmitStream(pin, buffer.header, code, buffer.request), STATUS_PENDING);
        ASSERT_EQ(client_.Run(pin), STATUS_SUCCESS);
    }
    // The speaker's pin, playing one second of the ramp.
    HANDLE PlayRampOnTheSpeaker(ClientBuffer& write) {
        HANDLE pin = OpenStereoPin(OpenFilter(u"SPKOut00Wave"));
        if (pin != nullptr) StreamAndRun(pin, IOCTL_KS_WRITE_STREAM, ramp_.data(), kBytesPerSecond, write);
        return pin;
    }
    void Close(HANDLE handle) {
        std::erase(handles_, handle);
        EXPECT_EQ(client_.Close(handle), STATUS_SUCCESS);
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    fakes::DriverUnderPnp driver_{machine_};
    portcls::KsClient client_{machine_};
    FakeEngine* engines_[2] = {};
    std::vector<HANDLE> handles_;
    const std::vector<UCHAR> ramp_ = FrameRamp(kBytesPerSecond);
};

TEST_F(DriverRoad, TheEnumerationInterfaceListsEveryFilter) {
    std::vector<std::u16string> references;
    for (const std::u16string& link : client_.ListFilters(GUID_DriverEnumerationInterface))
        references.push_back(link.substr(link.rfind(u'\\') + 1));
    std::sort(references.begin(), references.end());
    EXPECT_EQ(references, (std::vector<std::u16string>{u"GlobalTopo", u"KVEnumPrivateInterface", u"MicIn00Wave",
                                                         u"SPKOut00Wave"}));
}

// The port fills the whole cyclic buffer before RUN and the engine reads
// from the pre-roll behind it, so the sink starts with the buffer's last
// 15 ms and then holds the ramp. The position moves at the byte rate, never
// back, and nothing of the driver allocates while the pin runs.
TEST_F(DriverRoad, OneSecondOfARampPlaysIntoTheSpeakerByteForByte) {
    const std::vector<UCHAR>& ramp = ramp_;
    Speaker().sink.reserve(kPreRollBytes + ramp.size() + kCyclicBufferBytes);
    ClientBuffer write;
    HANDLE pin = PlayRampOnTheSpeaker(write);
    ASSERT_NE(pin, nullptr);

    const auto& ledger = machine_.Get<kernel::PoolLedger>();
    const std::map<ULONG, uint64_t> allocationsAtRun = DriverAllocations(ledger);
    // One second and the pre-roll: the engine has then read the whole ramp.
    for (ULONG ms = 1; ms <= 1000 + kPreRollBytes / kBytesPerMillisecond; ++ms) {
        clock().Advance(milliseconds(1));
        KSAUDIO_POSITION position{};
        ASSERT_EQ(client_.Position(pin, &position), STATUS_SUCCESS);
        ASSERT_EQ(position.PlayOffset, ULONGLONG{ms} * kBytesPerMillisecond) << ms << " ms";
    }
    EXPECT_TRUE(write.request.Done());
    EXPECT_EQ(DriverAllocations(ledger), allocationsAtRun);
    EXPECT_EQ(client_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);

    const std::vector<UCHAR>& sink = Speaker().sink;
    ASSERT_GE(sink.size(), kPreRollBytes + ramp.size());
    EXPECT_TRUE(std::equal(sink.begin(), sink.begin() + kPreRollBytes,
                           ramp.begin() + kCyclicBufferBytes - kPreRollBytes));
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), sink.begin() + kPreRollBytes));
    EXPECT_EQ(write.request.Wait().Status, STATUS_SUCCESS);
}

// Also across a pause between two completions: the ramp the engine goes on
// capturing after it lands where the pin's data left off.
TEST_F(DriverRoad, TheMicrophoneDeliversTheCaptureRampByteForByte) {
    HANDLE pin = OpenStereoPin(OpenFilter(u"MicIn00Wave"));
    ASSERT_NE(pin, nullptr);
    std::vector<UCHAR> captured(kBytesPerSecond / 2);
    ClientBuffer read;
    StreamAndRun(pin, IOCTL_KS_READ_STREAM, captured.data(), static_cast<ULONG>(captured.size()), read);
    clock().Advance(milliseconds(117));
    ASSERT_EQ(client_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    clock().Advance(milliseconds(50));
    ASSERT_EQ(client_.SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    const IO_STATUS_BLOCK result = read.request.Wait();
    ASSERT_EQ(result.Status, STATUS_SUCCESS);
    ASSERT_EQ(read.header.DataUsed, captured.size());
    for (ULONG i = 0; i < captured.size(); ++i) ASSERT_EQ(captured[i], static_cast<UCHAR>(i)) << i;
    EXPECT_EQ(client_.Stop(pin), STATUS_SUCCESS);
}

// Paused between two completions and run again, the stream goes on from
// where it paused: the engine's new pipeline starts with another pre-roll
// lead-in, and then the ramp continues where it stopped; the position
// neither moves while paused nor jumps when the pin runs again.
TEST_F(DriverRoad, PausedAndRunAgainTheRampGoesOnWhereItStopped) {
    const std::vector<UCHAR>& ramp = ramp_;
    ClientBuffer write;
    HANDLE pin = PlayRampOnTheSpeaker(write);
    ASSERT_NE(pin, nullptr);
    clock().Advance(milliseconds(117));  // the last completion was at 115 ms
    ASSERT_EQ(client_.SetState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    const ULONG paused = 115 * kBytesPerMillisecond;
    clock().Advance(milliseconds(50));
    KSAUDIO_POSITION position{};
    ASSERT_EQ(client_.Position(pin, &position), STATUS_SUCCESS);
    EXPECT_EQ(position.PlayOffset, paused);
    ASSERT_EQ(client_.SetState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    clock().Advance(milliseconds(100));
    ASSERT_EQ(client_.Position(pin, &position), STATUS_SUCCESS);
    EXPECT_EQ(position.PlayOffset, paused + 100 * kBytesPerMillisecond);

    // Each lead-in is the last 15 ms of the buffer's worth the port has
    // written ahead of the position.
    const auto leadIn = [&](ULONG at) {
        return std::vector<UCHAR>(ramp.begin() + at + kCyclicBufferBytes - kPreRollBytes,
                                  ramp.begin() + at + kCyclicBufferBytes);
    };
    std::vector<UCHAR> expected = leadIn(0);
    expected.insert(expected.end(), ramp.begin(), ramp.begin() + paused);
    const std::vector<UCHAR> again = leadIn(paused);
    expected.insert(expected.end(), again.begin(), again.end());
    expected.insert(expected.end(), ramp.begin() + paused, ramp.begin() + paused + 100 * kBytesPerMillisecond);
    const std::vector<UCHAR>& sink = Speaker().sink;
    ASSERT_GE(sink.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sink.begin()));
    EXPECT_EQ(client_.Stop(pin), STATUS_SUCCESS);
}

// Another client of the speaker engine, of the ASIO path's priority: it
// writes a marker into the fills made for it.
struct MarkerClient {
    static constexpr UCHAR kMarker = 0xA5;
    static void Routine(PVOID context, PVOID argument, PVOID) {
        auto* self = static_cast<MarkerClient*>(context);
        const auto* record = static_cast<const CyclicControlRecord*>(argument);
        if (record->type != static_cast<ULONG>(CyclicRecordType::Fill) || record->client->key != self->key) return;
        std::memset(record->buffer, kMarker, record->bytes);
        self->filledBytes += record->bytes;
    }
    PVOID key = nullptr;
    ULONG filledBytes = 0;
};

struct OtherClientCase {
    const char* name;
    WAVEFORMATEXTENSIBLE format;
};
void PrintTo(const OtherClientCase& row, std::ostream* out) { *out << row.name; }

class HigherPriorityClient : public DriverRoad, public ::testing::WithParamInterface<OtherClientCase> {};

// While the higher-priority client runs, the engine fills for it alone; the
// wave stream copies nothing and its position moves on at its own rate,
// whatever the other client's. When that client stops, the engine serves
// the wave stream again: after a new pre-roll lead-in the ramp goes on from
// the position it had reached.
TEST_P(HigherPriorityClient, TakesTheSpeakerAndGivesItBack) {
    const OtherClientCase& row = GetParam();
    ClientBuffer write;
    HANDLE pin = PlayRampOnTheSpeaker(write);
    ASSERT_NE(pin, nullptr);
    clock().Advance(milliseconds(100));

    FakeEngine& engine = Speaker();
    engine.AddFormat(&row.format);  // offered to the other client only: the filter's ranges stand
    MarkerClient marker;
    EngineClient* record = nullptr;
    ASSERT_EQ(engine.OpenClient(5, &row.format, 5, 3, &MarkerClient::Routine, &marker, &record), STATUS_SUCCESS);
    marker.key = record->key;
    const size_t taken = engine.sink.size();
    ASSERT_EQ(engine.PrepareClient(marker.key, nullptr, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(engine.Start(marker.key, 0, nullptr, nullptr), STATUS_SUCCESS);
    clock().Advance(milliseconds(55));
    KSAUDIO_POSITION position{};
    ASSERT_EQ(client_.Position(pin, &position), STATUS_SUCCESS);
    const ULONG givenBackAt = 155 * kBytesPerMillisecond;  // not a whole number of buffers
    EXPECT_EQ(position.PlayOffset, givenBackAt);
    EXPECT_EQ(marker.filledBytes, engine.sink.size() - taken);
    EXPECT_TRUE(std::all_of(engine.sink.begin() + taken, engine.sink.end(),
                            [](UCHAR byte) { return byte == MarkerClient::kMarker; }));

    const size_t givenBack = engine.sink.size();
    ASSERT_EQ(engine.Stop(marker.key, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(engine.ReleaseClient(marker.key), STATUS_SUCCESS);
    ASSERT_EQ(engine.CloseClient(marker.key), STATUS_SUCCESS);
    clock().Advance(milliseconds(50));
    std::vector<UCHAR> expected(ramp_.begin() + givenBackAt + kCyclicBufferBytes - kPreRollBytes,
                                ramp_.begin() + givenBackAt + kCyclicBufferBytes);
    const auto goesOn = ramp_.begin() + givenBackAt;
    expected.insert(expected.end(), goesOn, goesOn + 50 * kBytesPerMillisecond);
    ASSERT_EQ(engine.sink.size() - givenBack, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), engine.sink.begin() + givenBack));
    EXPECT_EQ(client_.Stop(pin), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Road, HigherPriorityClient,
    ::testing::Values(
        OtherClientCase{"TheStreamsFormat", fakes::ExtensibleFormat(2, 16, 48000, KSDATAFORMAT_SUBTYPE_PCM)},
        OtherClientCase{"EightChannelsOf24Bits", fakes::ExtensibleFormat(8, 24, 48000, KSDATAFORMAT_SUBTYPE_PCM)}),
    [](const ::testing::TestParamInfo<OtherClientCase>& param) { return std::string(param.param.name); });

// Both streams run when the device goes. As Windows does, the PnP manager
// sends the surprise removal at once and the removal only once the last
// handle is closed.
TEST_F(DriverRoad, SurpriseRemovalMidStreamThenCloseAndRemovalLeaveNothingBehind) {
    ClientBuffer written;
    HANDLE speaker = PlayRampOnTheSpeaker(written);
    HANDLE microphone = OpenStereoPin(OpenFilter(u"MicIn00Wave"));
    ASSERT_TRUE(speaker != nullptr && microphone != nullptr);
    std::vector<UCHAR> captured(kBytesPerSecond);
    ClientBuffer filled;
    StreamAndRun(microphone, IOCTL_KS_READ_STREAM, captured.data(), kBytesPerSecond, filled);
    clock().Advance(milliseconds(100));
    ASSERT_GE(Speaker().sink.size(), kPreRollBytes + 95 * kBytesPerMillisecond);

    pnp().SurpriseRemove(driver_.Pdo());
    EXPECT_TRUE(client_.ListFilters(GUID_DriverEnumerationInterface).empty());
    EXPECT_EQ(client_.SetState(speaker, KSSTATE_STOP), STATUS_DEVICE_REMOVED);
    clock().Advance(milliseconds(20));  // the engines serve their clients until these go

    Close(speaker);
    Close(microphone);
    EXPECT_EQ(written.request.Wait().Status, STATUS_CANCELLED);
    EXPECT_EQ(filled.request.Wait().Status, STATUS_CANCELLED);
    const size_t records = Speaker().notifiedTypes.size() + Microphone().notifiedTypes.size();
    clock().Advance(milliseconds(20));
    EXPECT_EQ(Speaker().notifiedTypes.size() + Microphone().notifiedTypes.size(), records);
    EXPECT_EQ(pnp().StateOf(driver_.Pdo()), io::DeviceState::SurpriseRemoved);
    for (HANDLE filter : std::vector<HANDLE>(handles_)) Close(filter);
    EXPECT_EQ(pnp().StateOf(driver_.Pdo()), io::DeviceState::Removed);
}

}  // namespace
}  // namespace driver_road
