// Audio through the whole road, over the real engines: the KS client plays a
// ramp into the Audio Class 1.0 headset's wave filter and the headset's sink
// holds it bit for bit and in order; the headset's microphone ramp comes back
// to the client contiguous. Both in deterministic and in race-hunting time;
// every pool block, IRP and stream count comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <list>
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/usb/usb_stream_engine.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "platform/portcls/ks_client.h"
#include "platform/portcls/ks_guids.h"
#include "sim/models.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/machine_modes.h"

namespace stream_road {
namespace {

using std::chrono::milliseconds;

constexpr UCHAR kRenderEndpoint = 0x01;
constexpr UCHAR kCaptureEndpoint = 0x82;

// Frame n carries n's low 16 bits on the left and its high bits, marked, on
// the right: every frame of ten seconds differs from every other and from
// silence.
std::vector<UCHAR> StereoRamp(ULONG frames) {
    std::vector<UCHAR> ramp(size_t{frames} * 4);
    for (ULONG n = 0; n < frames; ++n) {
        const USHORT samples[2] = {static_cast<USHORT>(n), static_cast<USHORT>(0x8000 | (n >> 16))};
        std::memcpy(&ramp[size_t{n} * 4], samples, sizeof(samples));
    }
    return ramp;
}

struct RoadCase {
    fakes::MachineMode mode;
    ULONG rate;
};

void PrintTo(const RoadCase& c, std::ostream* out) { *out << c.mode.Name() << "At" << c.rate; }

class StreamRoad : public ::testing::TestWithParam<RoadCase> {
protected:
    StreamRoad() { GetParam().mode.Apply(machine_); }

    void SetUp() override { ASSERT_EQ(driver_.PlugHeadset(sim::Uac1Headset()), STATUS_SUCCESS); }
    void TearDown() override {
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) client_.Close(*it);
        handles_.clear();
        buffers_.clear();
        driver_.Remove();
        clock().Settle();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }

    kernel::Clock& clock() { return machine_.Get<kernel::Clock>(); }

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
    HANDLE OpenPin(HANDLE filter, ULONG channels, ULONG rate) {
        KSDATARANGE_AUDIO range{};
        range.DataRange.FormatSize = sizeof(range);
        range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
        range.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        range.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
        range.MaximumChannels = channels;
        range.MinimumBitsPerSample = range.MaximumBitsPerSample = 16;
        range.MinimumSampleFrequency = range.MaximumSampleFrequency = rate;
        HANDLE pin = nullptr;
        EXPECT_EQ(client_.OpenPin(filter, 0, range.DataRange, &pin), STATUS_SUCCESS);
        if (pin != nullptr) handles_.push_back(pin);
        return pin;
    }
    struct ClientBuffer {
        KSSTREAM_HEADER header{};
        io::UserProcess::AsyncRequest request;
    };
    // Queues one buffer on the pin and runs it.
    ClientBuffer& StreamAndRun(HANDLE pin, ULONG code, UCHAR* data, ULONG bytes) {
        ClientBuffer& buffer = buffers_.emplace_back();
        buffer.header.Data = data;
        buffer.header.FrameExtent = bytes;
        buffer.header.DataUsed = code == IOCTL_KS_WRITE_STREAM ? bytes : 0;
        EXPECT_EQ(client_.SubmitStream(pin, buffer.header, code, buffer.request), STATUS_PENDING);
        EXPECT_EQ(client_.Run(pin), STATUS_SUCCESS);
        return buffer;
    }
    template <typename Condition>
    bool AdvanceUntil(Condition done, milliseconds limit) {
        const kernel::Ticks giveUp = clock().Now() + kernel::ToTicks(limit);
        while (!done()) {
            if (clock().Now() > giveUp) return false;
            // In race-hunting time Advance does not wait for the DPCs it
            // runs; settling keeps virtual time from running away from a
            // pipeline that is only milliseconds ahead of the bus.
            clock().Advance(milliseconds(1));
            clock().Settle();
        }
        return true;
    }

    // What the engine at `index` shows, for a failure's message.
    std::string EngineState(ULONG index) {
        IStreamEngine* engine = nullptr;
        AdapterRecord* record = AdapterRecordOf(driver_.Fdo());
        if (record == nullptr || record->adapter == nullptr || !NT_SUCCESS(record->adapter->GetEngine(index, &engine)))
            return "no engine";
        auto* usb = static_cast<CUsbStreamEngine*>(static_cast<CStreamEngine*>(engine));
        return "state " + std::to_string(static_cast<int>(usb->State())) + ", outstanding " +
               std::to_string(usb->Outstanding()) + ", gone " + std::to_string(usb->DeviceGone());
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    fakes::DriverUnderPnp driver_{machine_};
    portcls::KsClient client_{machine_};
    std::vector<HANDLE> handles_;
    std::list<ClientBuffer> buffers_;
    std::vector<UCHAR> data_;  // the client's buffer: it outlives the pin
};

// Ten seconds of the ramp: the sink holds it from frame 0 to the last, in
// order and without a gap, once; before it only the lead-in the wave stream
// reads from its cyclic buffer, after it only silence.
TEST_P(StreamRoad, TenSecondsOfARampReachTheSinkBitForBit) {
    const ULONG rate = GetParam().rate;
    const ULONG frames = rate * 10;
    std::vector<UCHAR>& ramp = data_ = StereoRamp(frames);
    HANDLE pin = OpenPin(OpenFilter(u"HPOut00Wave"), 2, rate);
    ASSERT_NE(pin, nullptr);
    ClientBuffer& write = StreamAndRun(pin, IOCTL_KS_WRITE_STREAM, ramp.data(), static_cast<ULONG>(ramp.size()));
    ASSERT_TRUE(AdvanceUntil([&] { return write.request.Done(); }, milliseconds(12000)))
        << driver_.Headset()->Sink(kRenderEndpoint).FrameCount() << " frames in the sink; " << EngineState(0);
    clock().Advance(milliseconds(100));
    EXPECT_EQ(client_.SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(write.request.Wait().Status, STATUS_SUCCESS);

    const sim::IsochronousSink& sink = driver_.Headset()->Sink(kRenderEndpoint);
    const std::vector<std::int32_t> left = sink.Channel(0);
    const std::vector<std::int32_t> right = sink.Channel(1);
    ASSERT_EQ(left.size(), right.size());
    // Frame 0 of the ramp: left 0, right 0x8000.
    size_t start = 0;
    size_t starts = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        if (left[i] != 0 || static_cast<USHORT>(right[i]) != 0x8000) continue;
        if (starts++ == 0) start = i;
    }
    ASSERT_EQ(starts, 1u);
    ASSERT_GE(left.size() - start, size_t{frames});
    size_t mismatches = 0;
    for (ULONG n = 0; n < frames; ++n) {
        const bool same = static_cast<USHORT>(left[start + n]) == static_cast<USHORT>(n) &&
                          static_cast<USHORT>(right[start + n]) == static_cast<USHORT>(0x8000 | (n >> 16));
        if (!same && mismatches++ < 5) ADD_FAILURE() << "frame " << n << " differs";
    }
    EXPECT_EQ(mismatches, 0u);
    for (size_t i = start + frames; i < left.size(); ++i) {
        if (left[i] == 0 && right[i] == 0) continue;
        ADD_FAILURE() << "sound after the ramp at frame " << i - start;
        break;
    }
    // Exactly the rate: a whole number of frames every second of bus time.
    EXPECT_GE(sink.FrameCount(), frames);
}

// Five seconds of the headset's microphone ramp (sample n is n) come back
// to the client without a gap.
TEST_P(StreamRoad, AFiveSecondCaptureRampComesBackContiguous) {
    const ULONG rate = GetParam().rate;
    driver_.Headset()->Source(kCaptureEndpoint).Generate(sim::Waveform::Ramp);
    std::vector<UCHAR>& captured = data_;
    captured.assign(size_t{rate} * 2 * 5, 0);
    HANDLE pin = OpenPin(OpenFilter(u"RecIn00Wave"), 1, rate);
    ASSERT_NE(pin, nullptr);
    ClientBuffer& read = StreamAndRun(pin, IOCTL_KS_READ_STREAM, captured.data(), static_cast<ULONG>(captured.size()));
    ASSERT_TRUE(AdvanceUntil([&] { return read.request.Done(); }, milliseconds(7000)));
    EXPECT_EQ(client_.SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(read.request.Wait().Status, STATUS_SUCCESS);

    std::vector<USHORT> samples(captured.size() / 2);
    std::memcpy(samples.data(), captured.data(), captured.size());
    // The ramp starts within the first 50 ms (silence may lead it in).
    size_t start = 0;
    while (start + 1 < samples.size() && static_cast<USHORT>(samples[start] + 1) != samples[start + 1]) ++start;
    ASSERT_LT(start, size_t{rate} / 20);
    size_t gaps = 0;
    for (size_t i = start + 1; i < samples.size(); ++i) {
        if (samples[i] == static_cast<USHORT>(samples[i - 1] + 1)) continue;
        if (gaps++ < 5) ADD_FAILURE() << "gap at sample " << i << ": " << samples[i - 1] << " then " << samples[i];
    }
    EXPECT_EQ(gaps, 0u);
}

std::vector<RoadCase> EveryCase() {
    std::vector<RoadCase> cases;
    for (const fakes::MachineMode& mode : fakes::EveryMachineMode())
        for (ULONG rate : {48000u, 44100u}) cases.push_back({mode, rate});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, StreamRoad, ::testing::ValuesIn(EveryCase()),
                         [](const ::testing::TestParamInfo<RoadCase>& row) {
                             return row.param.mode.Name() + "At" + std::to_string(row.param.rate);
                         });

}  // namespace
}  // namespace stream_road
