// The ASIO road over the real layers: an ASIO host streams through the
// Audio Class 1.0 headset with its ASIO-capable codec, every byte it writes
// reaches the headset's speaker in order, the microphone's ramp reaches the
// host contiguous, and a switch comes with every transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "platform/io/device_registry.h"
#include "platform/io/mdl.h"
#include "platform/io/system_power.h"
#include "platform/usb/usb_bus.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/system_thread.h"
#include "platform/portcls/ks_guids.h"
#include "sim/models.h"
#include "tests/fakes/asio_client.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/ks_road_handles.h"
#include "tests/fakes/machine_modes.h"
#include "tests/fakes/registry_value.h"

namespace asio_road {
namespace {

// Seconds of stream bytes are searched and compared through the C library,
// once over each buffer: unoptimised, a subscript or an iterator step a
// byte was most of the checks' time under the sanitizers.
// Where `needle` first occurs in `haystack`; haystack.size() when nowhere.
size_t Find(const std::vector<BYTE>& haystack, const std::vector<BYTE>& needle) {
    const void* at = memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
    return at == nullptr ? haystack.size() : static_cast<size_t>(static_cast<const BYTE*>(at) - haystack.data());
}

// The first of `bytes` bytes at which `a` and `b` differ; `bytes` when none.
size_t FirstDifference(const BYTE* a, const BYTE* b, size_t bytes) {
    constexpr size_t kBlock = 4096;
    size_t at = 0;
    for (size_t block = std::min(kBlock, bytes); at < bytes && std::memcmp(a + at, b + at, block) == 0;
         block = std::min(kBlock, bytes - at))
        at += block;
    while (at < bytes && a[at] == b[at]) ++at;
    return at;
}

constexpr UCHAR kRenderEndpoint = 0x01;
constexpr UCHAR kCaptureEndpoint = 0x82;
// The headphone path's feature unit, its volume control and the wire
// channel of the first logical channel.
constexpr UCHAR kOutputFeature = 2;
constexpr UCHAR kVolumeControl = 2;
constexpr UCHAR kFirstWireChannel = 1;
// The record selector (the microphone's or the line input's feature unit).
constexpr UCHAR kRecordSelector = 6;

// Windows' side: the KS client plays a stereo ramp on the headphone filter.
class WindowsPlayer {
public:
    explicit WindowsPlayer(kernel::Machine& machine) : ks_(machine) {}
    ~WindowsPlayer() {
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) ks_.Close(*it);
    }
    // Opens a 48 kHz stereo pin.
    void Open() {
        pin_ = fakes::OpenPcmPin(ks_, fakes::OpenFilterNamed(ks_, u"HPOut00Wave", handles_), 2, 48000, handles_);
        ASSERT_NE(pin_, nullptr);
    }
    // Opens the pin unless open, queues a ramp of `frames` and runs it.
    void Play(ULONG frames) {
        if (pin_ == nullptr) {
            ASSERT_NO_FATAL_FAILURE(Open());
        }
        ramp_ = fakes::StereoRamp(frames);
        header_.Data = ramp_.data();
        header_.FrameExtent = header_.DataUsed = static_cast<ULONG>(ramp_.size());
        ASSERT_EQ(ks_.SubmitStream(pin_, header_, IOCTL_KS_WRITE_STREAM, write_), STATUS_PENDING);
        ASSERT_EQ(ks_.Run(pin_), STATUS_SUCCESS);
    }
    NTSTATUS Stop() { return ks_.SetState(pin_, KSSTATE_STOP); }
    ULONGLONG PlayOffset() {
        KSAUDIO_POSITION position{};
        EXPECT_EQ(ks_.Position(pin_, &position), STATUS_SUCCESS);
        return position.PlayOffset;
    }
    // The headphone path's volume (KS units) on its first channel, and the
    // record selector's input, set through the topology filter as the audio
    // stack does.
    NTSTATUS SetVolume(LONG value) {
        return SetLastNode(KSNODETYPE_VOLUME, KSPROPERTY_AUDIO_VOLUMELEVEL, 0, value);
    }
    NTSTATUS SetRecordInput(LONG input) { return SetLastNode(KSNODETYPE_MUX, KSPROPERTY_AUDIO_MUX_SOURCE, -1, input); }
    io::UserProcess::AsyncRequest& Write() { return write_; }
    const std::vector<UCHAR>& Ramp() const { return ramp_; }

private:
    // KS numbers the layer's nodes from its last: the headphone path's
    // volume and the record selector are the last of their types.
    NTSTATUS SetLastNode(const GUID& type, ULONG property, LONG channel, LONG value) {
        HANDLE topology = fakes::OpenFilterNamed(ks_, u"GlobalTopo", handles_);
        std::vector<GUID> types;
        NTSTATUS status = ks_.Nodes(topology, types);
        if (!NT_SUCCESS(status)) return status;
        const auto last = std::find(types.rbegin(), types.rend(), type);
        if (last == types.rend()) return STATUS_NOT_FOUND;
        const auto node = static_cast<ULONG>(types.rend() - last - 1);
        ULONG returned = 0;
        return ks_.NodeProperty(topology, KSPROPSETID_Audio, property, KSPROPERTY_TYPE_SET, node, &channel,
                                sizeof(channel), &value, sizeof(value), &returned);
    }

    portcls::KsClient ks_;
    std::vector<HANDLE> handles_;
    HANDLE pin_ = nullptr;
    std::vector<UCHAR> ramp_;
    KSSTREAM_HEADER header_{};
    io::UserProcess::AsyncRequest write_;
};

class AsioRoad : public ::testing::Test {
protected:
    // The headset (it forgets its control values without power) is
    // plugged once to learn its Device Parameters key, unplugged, selective
    // suspend enabled there, and plugged into the same port, where the PnP
    // manager gives it the same instance.
    void SetUp() override {
        ASSERT_EQ(driver_.PlugHeadset(Model()), STATUS_SUCCESS);
        const std::u16string parameters = io::DeviceRegistryPath(driver_.Pdo(), PLUGPLAY_REGKEY_DEVICE);
        driver_.Unplug();
        clock().Settle();
        ASSERT_EQ(fakes::WriteRegistryValue(parameters, u"SelectiveSuspendEnabled", REG_DWORD, {1, 0, 0, 0}),
                  STATUS_SUCCESS);
        ASSERT_EQ(driver_.PlugHeadset(Model(), fakes::DriverUnderPnp::Port::Same), STATUS_SUCCESS);
        sim::BusHeadset& headset = *driver_.Headset();
        std::lock_guard guard(headset.Lock());
        headset.Source(kCaptureEndpoint).Generate(sim::Waveform::Ramp);
    }
    static sim::HeadsetModel Model() {
        sim::HeadsetModel model = sim::Uac1Headset({.codec = sim::Uac1Codec::Model3});
        model.forgetsControlsInD3 = true;
        return model;
    }
    void TearDown() override {
        driver_.Remove();
        machine_.Get<kernel::Clock>().Settle();
        ExpectNothingLeft();
    }
    // Removal leaves no mapping, no pool block, no system thread and the
    // default timer resolution.
    void ExpectNothingLeft() {
        EXPECT_EQ(machine_.Get<kernel::SystemThreads>().Running(), 0u);
        EXPECT_EQ(machine_.Get<io::MappingLedger>().Count(), 0u);
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<kernel::Clock>().TimerResolution(), kDefaultTimerResolution);
    }
    static constexpr ULONG kDefaultTimerResolution = 156250;
    // `read` on the speaker's sink under the headset's lock: the bus's frame
    // events fill it meanwhile.
    template <typename Read>
    auto WithSink(Read read) {
        sim::BusHeadset& headset = *driver_.Headset();
        std::lock_guard guard(headset.Lock());
        return read(headset.Sink(kRenderEndpoint));
    }
    // What the speaker received, in arrival order.
    std::vector<BYTE> SinkBytes() {
        return WithSink([](const sim::IsochronousSink& sink) {
            std::vector<BYTE> bytes;
            for (const auto& packet : sink.Packets()) bytes.insert(bytes.end(), packet.bytes.begin(), packet.bytes.end());
            return bytes;
        });
    }
    size_t BytesInSink() {
        return WithSink([](const sim::IsochronousSink& sink) {
            size_t bytes = 0;
            for (const auto& packet : sink.Packets()) bytes += packet.bytes.size();
            return bytes;
        });
    }
    size_t FramesInSink() {
        return WithSink([](const sim::IsochronousSink& sink) { return sink.FrameCount(); });
    }
    void ClearSink() {
        WithSink([](sim::IsochronousSink& sink) { sink.Clear(); });
    }
    // The headphone path's first channel's volume and the record selector's
    // input as the headset holds them.
    std::optional<std::int32_t> HeadsetVolume() {
        sim::BusHeadset& headset = *driver_.Headset();
        std::lock_guard guard(headset.Lock());
        return headset.Device().Audio().Value(kOutputFeature, kVolumeControl, kFirstWireChannel);
    }
    std::optional<int> HeadsetRecordInput() {
        sim::BusHeadset& headset = *driver_.Headset();
        std::lock_guard guard(headset.Lock());
        const auto* selector = headset.Device().Audio().Selector(kRecordSelector);
        return selector != nullptr ? std::optional<int>(selector->current) : std::nullopt;
    }
    DEVICE_POWER_STATE HeadsetPower() { return machine_.Get<usb::UsbBus>().PowerStateOf(driver_.Pdo()); }
    ULONG UrbsRefused() { return machine_.Get<usb::UsbBus>().UrbsRefusedOutsideD0(driver_.Pdo()); }
    // The host opens the interface, registers a reset event, maps every
    // channel for 256 frames and starts.
    void OpenAndStart(fakes::AsioClient& client) {
        ASSERT_EQ(client.Open(), STATUS_SUCCESS);
        ASSERT_EQ(client.SetResetEvent(), STATUS_SUCCESS);
        ASSERT_EQ(client.Map(256, AllChannels()), STATUS_SUCCESS);
        ASSERT_EQ(client.Start(), STATUS_SUCCESS);
    }
    kernel::Clock& clock() { return machine_.Get<kernel::Clock>(); }
    // Every output and the input in use.
    static std::vector<fakes::AsioClient::Channel> AllChannels() {
        std::vector<fakes::AsioClient::Channel> used;
        for (ULONG channel = 0; channel < 8; ++channel) used.push_back({0, channel});
        used.push_back({1, 0});
        return used;
    }

    // Plays the queued ramp to its end; the speaker then holds it whole.
    void ExpectRampPlayed(WindowsPlayer& windows) {
        EXPECT_TRUE(fakes::AdvanceUntil(clock(), [&] { return windows.Write().Done(); }, std::chrono::seconds(2)));
        clock().Advance(std::chrono::milliseconds(100));  // the last transfers reach the speaker
        EXPECT_EQ(windows.Stop(), STATUS_SUCCESS);
        EXPECT_EQ(windows.Write().Wait().Status, STATUS_SUCCESS);
        const std::vector<BYTE> sink = SinkBytes();
        const std::vector<UCHAR>& ramp = windows.Ramp();
        const std::vector<BYTE> head(ramp.begin(), ramp.begin() + 64);
        const size_t start = Find(sink, head);
        ASSERT_NE(start, sink.size());
        ASSERT_GE(sink.size() - start, ramp.size());
        EXPECT_EQ(FirstDifference(ramp.data(), sink.data() + start, ramp.size()), ramp.size());
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    fakes::DriverUnderPnp driver_{machine_};
};


TEST_F(AsioRoad, AHostStreamsTenSecondsThroughTheHeadset) {
    fakes::AsioClient client(machine_);
    ASSERT_EQ(client.Open(), STATUS_SUCCESS);
    asio::ChannelsAnswer channels{};
    ASSERT_EQ(client.Control(asio::kGetChannels, nullptr, 0, &channels, sizeof(channels)), STATUS_SUCCESS);
    EXPECT_EQ(channels.outputs, 8u);
    EXPECT_EQ(channels.inputs, 1u);
    ULONG types[7] = {};
    ASSERT_EQ(client.Control(asio::kGetSampleTypes, nullptr, 0, types, sizeof(types)), STATUS_SUCCESS);
    EXPECT_EQ(types[0], asio::kInt16);
    std::vector<fakes::AsioClient::Channel> used;
    for (ULONG channel = 0; channel < channels.outputs; ++channel) used.push_back({0, channel});
    used.push_back({1, 0});
    ASSERT_EQ(client.Map(256, used), STATUS_SUCCESS);
    ASSERT_EQ(client.Start(), STATUS_SUCCESS);
    client.RunFor(10000);
    ASSERT_EQ(client.Stop(), STATUS_SUCCESS);

    ASSERT_GE(client.switches.size(), 9900u);
    size_t late = 0;
    for (size_t i = 1; i < client.switches.size(); ++i) {
        EXPECT_EQ(client.switches[i].counter, client.switches[i - 1].counter + 1) << i;
        if (client.switches[i].time100ns - client.switches[i - 1].time100ns != 10000) ++late;
    }
    EXPECT_EQ(late, 0u);

    // The speaker holds the host's stream from the armed position on.
    const std::vector<BYTE> sink = SinkBytes();
    size_t outputRing = 0;
    while (outputRing < client.RingCount() && client.Header(outputRing)->direction != 0) ++outputRing;
    const std::vector<BYTE> head = client.ExpectedOutput(outputRing, 64);
    const size_t start = Find(sink, head);
    ASSERT_NE(start, sink.size());
    const size_t played = sink.size() - start;
    ASSERT_GE(played, 9900u * 768);
    const std::vector<BYTE> expected = client.ExpectedOutput(outputRing, played);
    const size_t first = FirstDifference(sink.data() + start, expected.data(), played);
    EXPECT_GE(first, 9900u * 768) << "the speaker's stream departs from the host's at byte " << first;

    // The microphone's ramp (sample n carries n) arrives contiguous.
    size_t inputRing = 0;
    while (inputRing < client.RingCount() && client.Header(inputRing)->direction != 1) ++inputRing;
    ASSERT_LT(inputRing, client.RingCount());
    const std::vector<BYTE>& captured = client.captured[inputRing];
    ASSERT_GE(captured.size(), 9900u * 96);
    size_t breaks = 0;
    const BYTE* bytes = captured.data();
    USHORT previous = static_cast<USHORT>(bytes[0] | bytes[1] << 8);
    for (size_t k = 2; k + 1 < captured.size(); k += 2) {
        const auto sample = static_cast<USHORT>(bytes[k] | bytes[k + 1] << 8);
        if (sample != static_cast<USHORT>(previous + 1)) ++breaks;
        previous = sample;
    }
    EXPECT_EQ(breaks, 0u);
}

// The rate changes under a mapped host: its reset event tells it, it maps
// again, and the speaker then receives exactly 44,100 frames a second.
TEST_F(AsioRoad, ARateChangeResetsTheHostAndTheSpeakerFollows) {
    fakes::AsioClient client(machine_);
    ASSERT_NO_FATAL_FAILURE(OpenAndStart(client));
    client.RunFor(200);
    ASSERT_EQ(client.Set(asio::kSetSampleRate, 44100), STATUS_SUCCESS);
    EXPECT_TRUE(client.TakeReset());
    ASSERT_EQ(client.Stop(), STATUS_SUCCESS);
    ASSERT_EQ(client.Unmap(), STATUS_SUCCESS);
    ASSERT_EQ(client.Map(256, AllChannels()), STATUS_SUCCESS);
    EXPECT_EQ(client.Header(0)->ringBytes, 44100u * 16 * 40 / 1000);
    ASSERT_EQ(client.Start(), STATUS_SUCCESS);
    client.RunFor(500);
    const size_t before = FramesInSink();
    client.RunFor(1000);
    EXPECT_EQ(FramesInSink() - before, 44100u);
    ASSERT_EQ(client.Stop(), STATUS_SUCCESS);
}

// A host's process ends mid-stream without closing anything: its mappings
// and records go, and Windows' stream plays again.
TEST_F(AsioRoad, AHostThatExitsMidStreamLeavesNothingAndWindowsPlaysAgain) {
    auto& pool = machine_.Get<kernel::PoolLedger>();
    const size_t usbd = pool.Usage(kernel::PoolTag("USBd")).liveBlocks;
    {
        fakes::AsioClient client(machine_);
        ASSERT_NO_FATAL_FAILURE(OpenAndStart(client));
        client.RunFor(300);
        EXPECT_GT(machine_.Get<io::MappingLedger>().Count(), 0u);
        client.EndProcess();
    }
    EXPECT_EQ(machine_.Get<io::MappingLedger>().Count(), 0u);
    EXPECT_EQ(pool.Usage(kernel::PoolTag("USBd")).liveBlocks, usbd);

    ClearSink();
    WindowsPlayer windows(machine_);
    ASSERT_NO_FATAL_FAILURE(windows.Play(48000 / 2));
    ExpectRampPlayed(windows);
}

// Windows plays a ramp; an ASIO host takes the engine (it outranks the wave
// stream) and the speaker receives the host's frames while the pin's
// position keeps moving at the rate; after AsioStop the ramp comes back
// from where the pin got to.
TEST_F(AsioRoad, AsioTakesTheEngineFromWindowsAndGivesItBack) {
    WindowsPlayer windows(machine_);
    ASSERT_NO_FATAL_FAILURE(windows.Play(48000 * 3));
    clock().Advance(std::chrono::milliseconds(500));
    clock().Settle();

    {
        fakes::AsioClient client(machine_);
        ASSERT_NO_FATAL_FAILURE(OpenAndStart(client));
        // The pin's position keeps the rate while ASIO has the engine.
        client.RunFor(100);
        const ULONGLONG first = windows.PlayOffset();
        client.RunFor(400);
        EXPECT_NEAR(static_cast<LONGLONG>(windows.PlayOffset() - first) / 4, 400 * 48, 48 * 2);
        ASSERT_EQ(client.Stop(), STATUS_SUCCESS);
        ASSERT_EQ(client.Unmap(), STATUS_SUCCESS);
    }
    clock().Advance(std::chrono::milliseconds(500));
    clock().Settle();
    EXPECT_EQ(windows.Stop(), STATUS_SUCCESS);
    windows.Write().Wait();

    // The speaker: the ramp, then the host's 8-channel frames, then the ramp
    // again from where the pin got to.
    struct Segment {
        ULONG channels;
        std::vector<BYTE> bytes;
    };
    std::vector<Segment> segments;
    {
        sim::BusHeadset& headset = *driver_.Headset();
        std::lock_guard guard(headset.Lock());
        for (const auto& packet : headset.Sink(kRenderEndpoint).Packets()) {
            if (packet.bytes.empty()) continue;
            if (segments.empty() || segments.back().channels != packet.format.channels)
                segments.push_back({packet.format.channels, {}});
            segments.back().bytes.insert(segments.back().bytes.end(), packet.bytes.begin(), packet.bytes.end());
        }
    }
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].channels, 2u);
    EXPECT_EQ(segments[1].channels, 8u);
    EXPECT_EQ(segments[2].channels, 2u);
    const auto frameAt = [](const std::vector<BYTE>& bytes, size_t frame) {
        USHORT left = 0, right = 0;
        std::memcpy(&left, &bytes[frame * 4], 2);
        std::memcpy(&right, &bytes[frame * 4 + 2], 2);
        return static_cast<ULONG>(left) | static_cast<ULONG>(right & 0x7FFF) << 16;
    };
    // Contiguous ramps within each Windows segment, the first from the
    // ramp's first frame on.
    const auto lastOfRamp = [&](const std::vector<BYTE>& bytes, size_t first) {
        ULONG previous = frameAt(bytes, first);
        for (size_t frame = first + 1; frame < bytes.size() / 4; ++frame) {
            const ULONG value = frameAt(bytes, frame);
            EXPECT_EQ(value, previous + 1) << "frame " << frame;
            if (value != previous + 1) break;
            previous = value;
        }
        return previous;
    };
    ASSERT_GT(segments[0].bytes.size(), 4u);
    ASSERT_EQ(frameAt(segments[0].bytes, 0), 0u) << "the headset's first frame is not the ramp's first";
    const ULONG lastBefore = lastOfRamp(segments[0].bytes, 0);
    // The ramp comes back where the pin's position got to, at once: the
    // returned stream's first frame is the one as many frames after the
    // last before as ASIO played, and the ramp runs on from there.
    const ULONG asioFrames = static_cast<ULONG>(segments[1].bytes.size() / 16);
    const size_t returned = segments[2].bytes.size() / 4;
    ASSERT_GT(returned, 0u);
    ASSERT_EQ(frameAt(segments[2].bytes, 0), lastBefore + 1 + asioFrames)
        << "the ramp does not come back at the pin's position";
    EXPECT_EQ(lastOfRamp(segments[2].bytes, 0), lastBefore + asioFrames + returned);
}

// The machine sleeps while a host streams: streaming stops with the device
// and starts again after the wake with the switch counter from zero; a stop
// the host sends while the machine sleeps is held and completes after the
// wake. Nothing reaches the sleeping headset.
TEST_F(AsioRoad, AHostStreamsAcrossASleepAndItsStopWaitsForTheWake) {
    constexpr LONG kVolume = -12 * 65536;  // -12 dB, KS units
    WindowsPlayer windows(machine_);
    ASSERT_EQ(windows.SetVolume(kVolume), STATUS_SUCCESS);
    ASSERT_EQ(HeadsetVolume(), kVolume / 256);
    ASSERT_EQ(windows.SetRecordInput(2), STATUS_SUCCESS);
    ASSERT_EQ(HeadsetRecordInput(), 2);
    ASSERT_NO_FATAL_FAILURE(windows.Play(48000 * 10));
    fakes::AsioClient client(machine_);
    ASSERT_NO_FATAL_FAILURE(OpenAndStart(client));
    client.RunFor(300);
    auto& power = machine_.Get<io::SystemPower>();
    ASSERT_EQ(power.Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    clock().Settle();
    EXPECT_NE(HeadsetVolume(), kVolume / 256);  // its power was off
    EXPECT_EQ(HeadsetRecordInput(), 1);
    const size_t switchesAsleep = client.switches.size();
    ASSERT_EQ(power.Wake(), STATUS_SUCCESS);
    clock().Settle();
    EXPECT_EQ(HeadsetVolume(), kVolume / 256);
    EXPECT_EQ(HeadsetRecordInput(), 2);
    client.switches.clear();
    client.RunFor(100);
    // Both streams go on: the host's switches count from zero again and
    // the pin's position keeps the rate.
    const ULONGLONG offset = windows.PlayOffset();
    client.RunFor(200);
    EXPECT_NEAR(static_cast<LONGLONG>(windows.PlayOffset() - offset) / 4, 200 * 48, 48 * 2);
    ASSERT_GE(client.switches.size(), 250u);
    EXPECT_LT(client.switches.front().counter, 20u);  // counted from zero again
    for (size_t i = 1; i < client.switches.size(); ++i)
        EXPECT_EQ(client.switches[i].counter, client.switches[i - 1].counter + 1) << i;
    EXPECT_GE(switchesAsleep, 250u);

    ASSERT_EQ(power.Sleep(PowerSystemSleeping3), STATUS_SUCCESS);
    clock().Settle();
    io::UserProcess::AsyncRequest stop;
    EXPECT_EQ(client.StopAsync(stop), STATUS_PENDING);
    clock().Advance(std::chrono::milliseconds(100));
    EXPECT_FALSE(stop.Done());
    ASSERT_EQ(power.Wake(), STATUS_SUCCESS);
    clock().Settle();
    EXPECT_EQ(stop.Wait().Status, STATUS_SUCCESS);
    EXPECT_EQ(windows.Stop(), STATUS_SUCCESS);
    windows.Write().Wait();
    EXPECT_EQ(UrbsRefused(), 0u);
}

// Nothing opens the headset for 5 s: the idle request goes down and the hub
// suspends it (D2), and nothing is sent to it there. A new pin wakes it
// before its creation returns and plays bit for bit.
TEST_F(AsioRoad, AnIdleHeadsetSleepsAndANewPinWakesIt) {
    machine_.Get<usb::UsbBus>().SuspendWhenIdle(driver_.Pdo(), true);
    ASSERT_TRUE(fakes::AdvanceUntil(clock(), [&] { return HeadsetPower() == PowerDeviceD2; },
                                    std::chrono::milliseconds(5100)));
    clock().Advance(std::chrono::seconds(2));
    clock().Settle();
    EXPECT_EQ(HeadsetPower(), PowerDeviceD2);
    machine_.Get<usb::UsbBus>().SuspendWhenIdle(driver_.Pdo(), false);

    ClearSink();
    WindowsPlayer windows(machine_);
    ASSERT_NO_FATAL_FAILURE(windows.Open());
    EXPECT_EQ(HeadsetPower(), PowerDeviceD0);
    ASSERT_NO_FATAL_FAILURE(windows.Play(48000 / 2));
    ExpectRampPlayed(windows);
    EXPECT_EQ(UrbsRefused(), 0u);
}

// The headset is pulled out while a host and a pin stream: once their
// handles close, nothing of either is left, before the driver unloads.
TEST_F(AsioRoad, RemovalWhileAHostAndAPinStreamLeavesNothing) {
    {
        WindowsPlayer windows(machine_);
        ASSERT_NO_FATAL_FAILURE(windows.Play(48000 * 10));
        fakes::AsioClient client(machine_);
        ASSERT_NO_FATAL_FAILURE(OpenAndStart(client));
        client.RunFor(300);
        driver_.Unplug();
        clock().Settle();
    }
    clock().Settle();
    ExpectNothingLeft();
}

// The host streams in race-hunting time: late timers, DPCs on several
// processors and the host's thread beside them. Switches may fold together
// there (a signal that lands while the host serves the one before wakes it
// once more with nothing new), but the counter never goes back, streaming
// goes on, and nothing is left behind.
class AsioRoadRace : public AsioRoad, public ::testing::WithParamInterface<fakes::MachineMode> {
protected:
    AsioRoadRace() { GetParam().Apply(machine_); }
};

TEST_P(AsioRoadRace, AHostStreamsWhileDpcsRace) {
    fakes::AsioClient client(machine_);
    ASSERT_NO_FATAL_FAILURE(OpenAndStart(client));
    // Progress, not pace: here time runs on while a DPC works or a thread
    // holding a spin lock waits for a processor, so a loaded machine loses
    // transfers as a real one would (half a second's of a second, seen with
    // eight runs on two cores). The host is served until a second's worth
    // is counted and the speaker has half a second's; the ten-second road
    // holds the pace, in time that waits.
    const auto served = [&] {
        return client.switches.size() >= 100 && client.switches.back().counter >= 900 &&
               BytesInSink() >= 500u * 768;
    };
    for (ULONG ms = 0; ms < 10'000 && !served(); ms += 100) client.RunFor(100);
    ASSERT_EQ(client.Stop(), STATUS_SUCCESS);
    ASSERT_GE(client.switches.size(), 100u);
    for (size_t i = 1; i < client.switches.size(); ++i)
        EXPECT_GE(client.switches[i].counter, client.switches[i - 1].counter) << i;
    EXPECT_GE(client.switches.back().counter, 900u);
    EXPECT_GE(BytesInSink(), 500u * 768);
    ASSERT_EQ(client.Unmap(), STATUS_SUCCESS);
    ASSERT_EQ(client.Close(), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Modes, AsioRoadRace, ::testing::ValuesIn(fakes::RaceHuntingModes()),
                         [](const auto& param) { return param.param.Name(); });

}  // namespace
}  // namespace asio_road
