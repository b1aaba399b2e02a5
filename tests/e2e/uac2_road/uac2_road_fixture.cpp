#include "tests/e2e/uac2_road/uac2_road_fixture.h"

#include <chrono>
#include <iterator>
#include <mutex>

#include "platform/kernel/system_thread.h"
#include "platform/portcls/ks_types.h"

namespace uac2_road {

using std::chrono::milliseconds;


std::vector<UCHAR> StereoRamp(ULONG frames, ULONG bytes) {
    std::vector<UCHAR> ramp(size_t{frames} * 2 * bytes);
    FillStereoRamp(ramp.data(), frames, bytes);
    return ramp;
}

void Uac2Road::SetUp() { ASSERT_EQ(driver_.PlugHeadset(sim::Uac2Headset()), STATUS_SUCCESS); }

void Uac2Road::TearDown() {
    KsRoad::TearDown();
    EXPECT_EQ(machine_.Get<kernel::SystemThreads>().Running(), 0u);
}

std::deque<sim::HeadsetDevice::LoggedRequest> Uac2Road::RequestLog() {
    std::lock_guard guard(headset().Lock());
    return headset().Device().RequestLog();
}

void Uac2Road::ClearRequestLog() {
    std::lock_guard guard(headset().Lock());
    headset().Device().ClearRequestLog();
}

std::optional<std::int32_t> Uac2Road::HeadsetValue(UCHAR unit, UCHAR control, UCHAR channel) {
    std::lock_guard guard(headset().Lock());
    return headset().Device().Audio().Value(unit, control, channel);
}

void Uac2Road::PlayRamp(const std::u16string& filterName, ULONG rate, ULONG bits, ULONG seconds) {
    const ULONG bytes = bits / 8;
    const ULONG frames = rate * seconds;
    std::vector<UCHAR>& ramp = data_.emplace_back(StereoRamp(frames, bytes));
    {
        std::lock_guard guard(headset().Lock());
        headset().Sink(kRenderEndpoint).Clear();
        headset().Device().ClearRequestLog();
    }
    HANDLE filter = OpenFilter(filterName);
    ASSERT_NE(filter, nullptr);
    HANDLE pin = fakes::OpenPcmPin(client_, filter, 2, rate, handles_, bits);
    ASSERT_NE(pin, nullptr);
    ClientBuffer& write = StreamAndRun(pin, IOCTL_KS_WRITE_STREAM, ramp.data(), static_cast<ULONG>(ramp.size()));
    ASSERT_TRUE(AdvanceUntil([&] { return write.request.Done(); }, milliseconds(1000 * seconds + 2000)))
        << FramesInSink(kRenderEndpoint) << " frames in the sink; " << EngineState(0);
    // The last transfers reach the device after the port took the buffer.
    clock().Advance(milliseconds(100));
    clock().Settle();
    EXPECT_EQ(client_.SetState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(write.request.Wait().Status, STATUS_SUCCESS);
    Close(pin);
    Close(filter);

    // The clock took the rate in a 4-byte CUR before the setting was
    // selected; no endpoint heard of the rate.
    const auto log = RequestLog();
    long clockSet = -1, setting = -1;
    for (size_t i = 0; i < log.size(); ++i) {
        const sim::SetupPacket& s = log[i].setup;
        if (clockSet < 0 && s.bmRequestType == 0x21 && s.bRequest == 0x01 && s.wIndex == kClockId << 8) {
            clockSet = static_cast<long>(i);
            EXPECT_EQ(log[i].data, (sim::Bytes{UCHAR(rate), UCHAR(rate >> 8), UCHAR(rate >> 16), 0}));
        }
        if (setting < 0 && s.bmRequestType == 0x01 && s.bRequest == 0x0B && s.wValue != 0 &&
            s.wIndex == kRenderInterface)
            setting = static_cast<long>(i);
        EXPECT_NE(s.bmRequestType, 0x22) << "an endpoint request";
    }
    ASSERT_GE(clockSet, 0) << "the clock never took the rate";
    EXPECT_GT(setting, clockSet);

    std::lock_guard guard(headset().Lock());
    const sim::IsochronousSink& sink = headset().Sink(kRenderEndpoint);
    const std::vector<std::int32_t> left = sink.Channel(0), right = sink.Channel(1);
    ASSERT_EQ(left.size(), right.size());
    const std::uint32_t mask = (1u << (8 * bytes)) - 1;
    const KeptFrames kept{.left = left.data(), .right = right.data(), .count = left.size(), .bytes = bytes};
    // The sink's first frame is the ramp's first (the headset states no
    // delay); from there every frame once and in order.
    size_t start = 0;
    const size_t starts = CountRampStarts(kept, &start);
    ASSERT_EQ(starts, 1u) << "the ramp's first frame came " << starts << " times";
    ASSERT_EQ(start, 0u) << "the ramp's first frame came at frame " << start;
    ASSERT_GE(left.size() - start, size_t{frames});
    size_t shown[5] = {};
    const size_t mismatches = CountRampMismatches(kept, start, frames, shown, std::size(shown));
    for (size_t i = 0; i < mismatches && i < std::size(shown); ++i)
        ADD_FAILURE() << "frame " << shown[i] << " differs: " << std::hex << (left[start + shown[i]] & mask) << " "
                      << (right[start + shown[i]] & mask);
    EXPECT_EQ(mismatches, 0u);
    const size_t sound = FirstSoundFrom(kept, start + frames);
    if (sound != left.size()) ADD_FAILURE() << "sound after the ramp at frame " << sound - start;
    // The device played it without running dry or holding over 2 ms.
    const sim::IsochronousSink::Fill& fill = sink.DeviceFill();
    EXPECT_TRUE(fill.playing);
    EXPECT_GE(fill.lowestMs, 0);
    EXPECT_LE(fill.highestMs, 2);
}

void Uac2Road::StartPlaying(Playing* playing) {
    const ULONG rate = 48000;
    std::vector<UCHAR>& ramp = data_.emplace_back(StereoRamp(rate * 2, 2));
    playing->filter = OpenFilter(u"HPOut00Wave");
    playing->pin = fakes::OpenPcmPin(client_, playing->filter, 2, rate, handles_);
    ASSERT_NE(playing->pin, nullptr);
    playing->write = &StreamAndRun(playing->pin, IOCTL_KS_WRITE_STREAM, ramp.data(), static_cast<ULONG>(ramp.size()));
    ASSERT_TRUE(AdvanceUntil([&] { return FramesInSink(kRenderEndpoint) >= rate * 3 / 10; }, milliseconds(1000)));
    playing->render = RenderEngine();
    ASSERT_NE(playing->render, nullptr);
    // The worker and the layer's interrupt thread at least.
    EXPECT_GE(machine_.Get<kernel::SystemThreads>().Running(), 2u);
}

void Uac2Road::EndPlaying(const Playing& playing) {
    client_.SetState(playing.pin, KSSTATE_STOP);
    Close(playing.pin);
    EXPECT_NE(playing.write->request.Wait().Status, STATUS_PENDING);
    EXPECT_EQ(playing.render->Outstanding(), 0) << "data or feedback requests still out";
    EXPECT_EQ(playing.render->State(), StreamState::Closed);
    Close(playing.filter);
    kernel::SystemThreads& threads = machine_.Get<kernel::SystemThreads>();
    EXPECT_TRUE(AdvanceUntil([&] { return threads.Running() == 0; }, milliseconds(1000)))
        << threads.Running() << " system threads still running";
}

}  // namespace uac2_road
